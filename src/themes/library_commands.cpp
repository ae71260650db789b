/*
 * Replaces the stored theme library and exports single themes to a file. Both functions finish
 * their checks before they write, so a refused request leaves the disk as it was.
 */
#include "themes/library_commands.hpp"

#include "state/file_safety.hpp"
#include "themes/builtin_themes.hpp"
#include "themes/theme_validation.hpp"

namespace quendari::themes {

using nlohmann::json;

Status theme_sync_library(state::AppState& st, const std::string& selected, const json& themes) {
  if (themes.size() > 20) return fail("最多保存 20 个自定义主题");
  // Held until return, so checking and saving form one step for other holders of this lock.
  auto held = st.operation_lock.lock();
  Library library{selected, {}};
  for (const auto& theme : themes) {
    auto normal = validate_theme(theme);
    // One invalid theme refuses the whole list; the library is never saved in part.
    if (!normal) return fail(normal.error());
    library.themes.push_back(std::move(*normal));
  }
  const auto builtins = builtin_themes();
  auto has_id = [&](const std::vector<json>& list, const json& id) {
    return std::any_of(list.begin(), list.end(), [&](const json& t) { return t.contains("id") && t["id"] == id; });
  };
  for (const auto& theme : library.themes)
    if (has_id(builtins, theme["id"])) return fail("自定义主题不能覆盖内置主题");
  // The selection may name a theme from the new list or a built-in one, but not one that only the
  // replaced library held.
  if (!has_id(library.themes, selected) && !has_id(builtins, selected)) return fail("找不到所选主题");
  return save_theme_library(st.data_dir, library);
}

Status export_theme(const std::filesystem::path& path, std::string_view content) {
  if (content.size() > 8388608) return fail("主题超过 8 MB 限制。");
  // With exceptions turned off, a syntax error gives a discarded value instead of throwing.
  const json theme = json::parse(content, nullptr, false);
  if (theme.is_discarded()) return fail("主题不是有效的 JSON");
  if (!theme.is_object() || !theme.contains("schemaVersion") || !theme["schemaVersion"].is_number_integer() ||
      theme["schemaVersion"].get<std::int64_t>() != 1 || !theme.contains("colors") || !theme["colors"].is_object())
    return fail("主题格式错误。");
  if (path.extension() != ".json") return fail("主题须保存为 .json 文件。");
  // The path is the user's own choice in the save dialog.
  return state::write_file_atomically(path, content);
}

}  // namespace quendari::themes
