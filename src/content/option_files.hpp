#pragma once
// Reading and rewriting the game's settings files in the instance's game
// folder: "options.txt" (key:value) and the shader components' properties
// files (key=value). A rewrite replaces only the lines of the keys it writes
// and replaces the file whole, so the game and the user keep everything else.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

inline constexpr std::uint64_t kConfigMaxBytes = 2'097'152;
inline constexpr const char* kConfigTooLarge = "配置文件超过 2 MB，请在编辑器中检查。";
inline constexpr const char* kConfigUnreadablePrefix = "无法读取配置：";

using OptionEntries = std::vector<std::pair<std::string, std::string>>;

// The text of `rel` inside `base`. Only a file that does not exist reads as
// empty; any other failure to look at it is an error, so that a rewrite never
// replaces a file it could not read.
Result<std::string> read_config_text(const std::filesystem::path& base, std::string_view rel);

// Lines split at LF, a CR before the LF dropped, no empty line after a final LF.
std::vector<std::string_view> split_config_lines(std::string_view text);

// The value of the first line "<key>:" (no white space before the key), trimmed
// of Unicode white space; nothing when no line has the key.
std::optional<std::string> option_line_value(std::string_view text, std::string_view key);

// Whether a line "<key><separator>" exists.
bool has_option_line(std::string_view text, std::string_view key, char separator = ':');

// Drops the lines of the entries' keys and appends one line per entry, values
// escaped as Java properties when the separator is '='. Refused while the
// instance's game runs.
Status update_key_value_file(state::AppState& state, const state::Instance& instance, std::string_view rel,
                             const OptionEntries& entries, char separator);

// The rewritten text without touching any file (the rewrite's steps 4 to 6).
std::string rewrite_key_value_text(std::string_view text, const OptionEntries& entries, char separator);

// Test seam: every later metadata read of a settings file fails with
// `error_number` (0: off). Tests run as root, where such failures cannot be
// provoked for real.
void inject_config_metadata_fault(int error_number);

}  // namespace quendari::content
