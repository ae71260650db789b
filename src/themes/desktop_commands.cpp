/*
 * Checks the buttons a window sends for its touch bar and answers a fixed report for the dock.
 * Checking takes two passes: `read_button` first turns each JSON value into a `Button`, wording a
 * failure as an unreadable argument; only then are the window, the count and the texts judged. The
 * buttons read are dropped at the end, so the caller gets a verdict and no data.
 */
#include "themes/desktop_commands.hpp"

#include <algorithm>
#include <array>
#include <bitset>

#include "core/unicode_trim.hpp"
#include "state/command_rejections.hpp"
#include "core/utf8.hpp"

namespace quendari::themes {
namespace {

using nlohmann::json;

// The size must match the entries: a larger one would leave empty names at the end, and an empty
// action would then be accepted.
constexpr std::array<std::string_view, 26> kActions = {
    "ai",           "instances",     "downloads",       "multiplayer", "settings",     "themes",
    "import",       "install",       "launch",          "save-settings", "cloud",      "skins",
    "accounts",     "version-group", "version-prev",    "version-next", "loader-next", "version-install",
    "choice-prev",  "choice-next",   "choice-launch",   "dialog-close", "task-show",   "task-hide",
    "task-cancel",  "installed-launch"};
constexpr const char* kBadLabel = "Touch Bar 按钮名称无效。";

// Only the texts the second pass judges; the other fields are checked while reading and not kept.
struct Button {
  std::string label;
  std::string token;
};

// "`ai`, `instances`, …", as the decoder lists the variants.
std::string expected_actions() {
  std::string out;
  for (auto action : kActions) out += (out.empty() ? "`" : ", `") + std::string(action) + "`";
  return out;
}

// The channel's refusal of an unreadable `buttons` argument.
std::string unreadable(std::string_view detail) {
  return state::invalid_args_text("buttons", "touch_bar_update", detail);
}

Result<Button> read_button(const json& value) {
  if (!value.is_object()) return fail(unreadable(state::invalid_type_detail(value, "struct Button")));
  static constexpr std::array<std::string_view, 5> keys = {"action", "label", "enabled", "primary", "token"};
  for (const auto& [key, field] : value.items())
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      return fail(unreadable("unknown field `" + key + "`, expected one of `action`, `label`, `enabled`, `primary`, `token`"));
  // `token` is optional and so not listed. The lookups below need this loop, as `[]` on a const
  // JSON object must not be given an absent key.
  for (std::string_view key : {"action", "label", "enabled", "primary"})
    if (!value.contains(key)) return fail(unreadable("missing field `" + std::string(key) + "`"));
  const json& action = value["action"];
  if (!action.is_string()) return fail(unreadable(state::invalid_type_detail(action, "enum TouchBarAction")));
  if (std::find(kActions.begin(), kActions.end(), action.get<std::string>()) == kActions.end())
    return fail(unreadable("unknown variant `" + action.get<std::string>() + "`, expected one of " + expected_actions()));
  if (!value["label"].is_string()) return fail(unreadable(state::invalid_type_detail(value["label"], "a string")));
  for (std::string_view key : {"enabled", "primary"})
    if (!value[key].is_boolean()) return fail(unreadable(state::invalid_type_detail(value[key], "a boolean")));
  Button button{value["label"].get<std::string>(), {}};
  if (value.contains("token")) {
    if (!value["token"].is_string()) return fail(unreadable(state::invalid_type_detail(value["token"], "a string")));
    button.token = value["token"].get<std::string>();
  }
  return button;
}

}  // namespace

Status touch_bar_update(std::string_view window_label, const json& buttons) {
  if (!buttons.is_array()) return fail(unreadable(state::invalid_type_detail(buttons, "a sequence")));
  std::vector<Button> read;
  for (const auto& value : buttons) {
    auto button = read_button(value);
    if (!button) return fail(button.error());
    read.push_back(std::move(*button));
  }
  // Comes after the reading loop, so malformed buttons are reported as bad arguments even from
  // another window.
  if (window_label != "main") return fail("此窗口不提供 Touch Bar。");
  if (read.empty() || read.size() > 5) return fail("Touch Bar 最多显示五个快捷操作。");
  for (const auto& button : read) {
    // Trimming serves only the emptiness test, so outer spaces are allowed. The limit counts
    // characters, not bytes: 24 three-byte characters (72 bytes) equal their own prefix and pass,
    // while a 25th makes the prefix shorter.
    if (trim_unicode_whitespace(button.label).empty() || utf8_prefix(button.label, 24).size() != button.label.size() ||
        contains_control_character(button.label))
      return fail(kBadLabel);
    // This limit counts bytes; an absent token is empty and passes.
    if (button.token.size() > 4096 || contains_control_character(button.token)) return fail(kBadLabel);
  }
  return ok();
}

// `ordered_json` keeps the keys in the order written here.
nlohmann::ordered_json repair_macos_dock_branding() {
  return {{"status", "unsupported-platform"},
          {"matched", 0},
          {"changed", 0},
          {"backup_path", nullptr},
          {"needs_dock_reload", false}};
}

}  // namespace quendari::themes
