#pragma once
// save_settings: the interface saves the settings as a whole, and optionally
// the AI service key. Every field is checked in a fixed order; the first
// failing check answers and nothing is stored.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"
#include "state/records.hpp"

namespace quendari::app {

inline constexpr const char* kAutomationDirUnreadable = "无法读取工作目录，请重新选择。";
inline constexpr const char* kAutomationDirRefused = "请选择具体项目文件夹，不要选择磁盘根目录或整个用户目录。";

// A Settings record from the interface's JSON: missing keys take their
// defaults, unknown keys are ignored, a value of the wrong type is refused
// with the decoder's detail ("invalid type: …, expected …").
Result<state::Settings> settings_from_value(const nlohmann::json& value);

// The settings as they will be stored: built-in addresses pinned, each field
// checked and normalised in order. Touches nothing.
Result<state::Settings> checked_settings(const state::AppState& state, state::Settings settings);

// The working folder's real path, refused when it is not a folder, the file
// system root or the user's home folder.
Result<std::string> resolve_automation_dir(const std::string& dir);

// The whole command: checks, then the key (when given and not blank), then
// state.json.
Status save_settings(state::AppState& state, state::Settings settings, const std::optional<std::string>& key);

// save_settings {settings, key}: null on success.
Result<nlohmann::ordered_json> save_settings_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::app
