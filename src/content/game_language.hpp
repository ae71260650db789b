#pragma once
// The game language and full-screen flag written into options.txt before a
// launch: the language follows the user's interface language while automatic
// language is on, the full-screen flag follows the instance's window mode.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

// What the launch options say about language and window.
struct LanguageLaunchOptions {
  std::optional<bool> auto_language;  // none: the setting decides
  std::string window_mode = "default";  // "default", "maximized" or "fullscreen"
};

// A culture or locale name ("zh-CN", "zh_CN.UTF-8", "pt_BR@euro") to a game
// language code ("zh_cn"); "en_us" for anything unknown.
std::string culture_to_game_language(std::string_view culture);

// The code as games 1.0 to 1.10 spell it ("zh_CN") when the core jar is such a
// version; unchanged otherwise.
std::string game_language_for_jar(std::string_view code, std::string_view jar_id);

// Writes "lang" and/or "fullscreen" when due; with neither due the file is not
// even read.
Status game_language_default(state::AppState& state, const state::Instance& instance,
                             const LanguageLaunchOptions& options, bool setting_auto_language);

}  // namespace quendari::content
