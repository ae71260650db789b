// The theme action: a theme saved into the library and made the one in use,
// then announced to the page.
#include "assistant/planner/plan_run.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/uuid.hpp"
#include "themes/builtin_themes.hpp"
#include "themes/theme_library.hpp"
#include "themes/theme_validation.hpp"

namespace quendari::planner {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxLibraryThemes = 20;
constexpr const char* kThemeChangedEvent = "launcher-theme-changed";
constexpr const char* kSavedNotApplied = "主题已保存，请重新打开主题页面应用";

bool same_id(const json& a, const json& b) { return a.contains("id") && b.contains("id") && a["id"] == b["id"]; }

// A built-in theme is never replaced: the copy gets an identifier of its own.
std::string own_theme_id() {
  std::string id = new_uuid_v4();
  std::erase(id, '-');
  return "ai-" + id;
}

Status add_theme(themes::Library& library, const std::string& content) {
  const json parsed = json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return fail("主题格式错误");
  auto theme = themes::validate_theme(parsed);
  if (!theme) return fail(theme.error());
  const auto builtins = themes::builtin_themes();
  if (std::any_of(builtins.begin(), builtins.end(), [&](const json& b) { return same_id(b, *theme); }))
    (*theme)["id"] = own_theme_id();
  std::erase_if(library.themes, [&](const json& t) { return same_id(t, *theme); });
  while (library.themes.size() >= kMaxLibraryThemes) library.themes.erase(library.themes.begin());
  library.selected = (*theme)["id"].get<std::string>();
  library.themes.push_back(std::move(*theme));
  return ok();
}

}  // namespace

ActionOutcome run_theme_action(PlanRun& run, const assistant::Action& a) {
  auto held = wait_for_operation_lock(run);
  if (!held) return fail(held.error());
  const auto& data_dir = run.state->data_dir;
  Q_TRY(themes::resolve_theme_action(data_dir, a.name, a.content));
  auto library = themes::load_theme_library(data_dir);
  if (!library) return fail(library.error());
  if (a.content) {
    Q_TRY(add_theme(*library, *a.content));
  } else {
    library->selected = a.name.value_or("");
  }
  Q_TRY(themes::save_theme_library(data_dir, *library));
  try {
    // The payload is the library's own text, as the page reads it.
    if (!run.app.emit(kThemeChangedEvent, nlohmann::ordered_json(themes::theme_library_json(*library))))
      return fail(kSavedNotApplied);
  } catch (...) {
    return fail(kSavedNotApplied);
  }
  return std::string("主题已保存并应用");
}

}  // namespace quendari::planner
