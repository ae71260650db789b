#pragma once
// An instance's launch options and their file, instance-options/<id>.json in
// the data folder: written whole in a fixed layout, read leniently (missing
// keys take their defaults, unknown keys are ignored) but never guessed at
// (a repeated key, a wrong type or trailing text makes the file unreadable).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::state {
struct AppState;
}

namespace quendari::launch {

struct Agent {
  std::string name;  // what the user picked, shown to them
  std::string file;  // the copy's name inside agents/
  bool enabled = false;
  std::string args;
  bool operator==(const Agent&) const = default;
};

struct Options {
  std::string signature = "Quendari";
  std::string window_mode = "default";
  std::optional<bool> auto_language;  // none: follow the setting
  std::vector<Agent> agents;
  bool auto_join = false;
  std::string server_address;
  std::string java_path;
  std::string garbage_collector = "auto";
  bool operator==(const Options&) const = default;
};

inline constexpr std::size_t kLaunchOptionsMaxBytes = 65536;
inline constexpr const char* kLaunchOptionsTooLarge = "启动选项过大";
inline constexpr const char* kLaunchOptionsMalformed = "启动选项格式错误";

// The file's text: two-space indentation, keys in declaration order, no final
// line break.
std::string serialize_launch_options(const Options& options);
// The file's text back; the reader's own detail on refusal (callers show
// their fixed message instead).
Result<Options> parse_launch_options(std::string_view text);

// The record as a command answers it (keys in declaration order).
nlohmann::ordered_json launch_options_json(const Options& options);

Result<std::filesystem::path> launch_options_path(state::AppState& state, std::string_view instance_id);
// The stored options, the defaults while the instance has no file yet.
Result<Options> load_launch_options(state::AppState& state, std::string_view instance_id);
// Writes the options whole (never seen half-written).
Status store_launch_options(state::AppState& state, std::string_view instance_id, const Options& options);

// agents/<file> inside the data folder, for a plain ".jar" file name.
Result<std::filesystem::path> agent_jar_path(state::AppState& state, std::string_view file);

}  // namespace quendari::launch
