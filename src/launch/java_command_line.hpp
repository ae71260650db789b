#pragma once
// The Java command line of a launch: class path, JVM arguments (heap,
// encodings, agents, the version's own, logging, collector), main class and
// game arguments (the version's own, a server to join, the window size), all
// folder spellings mapped, and with Java 9 or later the whole list moved into
// runtime/<id>/launch.args, read by Java through one "@" argument.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "launch/gc_policy.hpp"
#include "launch/launch_options.hpp"
#include "launch/path_mapping.hpp"
#include "platform/app_handle.hpp"
#include "state/records.hpp"

namespace quendari::state {
struct AppState;
}

namespace quendari::launch {

// What the earlier launch stages settled.
struct CommandLineInputs {
  state::Instance instance;
  Options options;
  nlohmann::json version;  // the merged version record
  std::string core_jar_id;
  std::filesystem::path store_root;
  std::filesystem::path assets_dir;
  std::string asset_index_id;
  std::filesystem::path natives_dir;
  std::vector<std::string> class_path;  // absolute entries, the game JAR last
  std::filesystem::path java_executable;
  std::uint32_t heap_mb = 0;
  std::string auth_player_name;
  std::string auth_uuid;
  std::string auth_access_token;
  std::string user_type;
  std::vector<std::string> skin_service_args;  // offline accounts
  std::vector<std::string> agent_args;         // external-server accounts
  std::string microsoft_client_id;
  std::vector<PathMapping> mappings;
};

// The machine as the command line sees it, replaceable in tests.
struct CommandLineEnvironment {
  std::function<std::uint32_t(const std::filesystem::path& java)> java_major;
  std::function<std::optional<platform::MonitorGeometry>()> monitor;
  std::string codeset;  // what Java decodes launch.args with
  GcEnvironment gc;
  static CommandLineEnvironment current(state::AppState& state, platform::AppHandle& app);
};

struct JavaCommandLine {
  std::vector<std::string> args;  // after the Java executable
  GcDecision gc;
  std::uint32_t java_major = 0;
  bool argument_file = false;
};

inline constexpr const char* kLauncherName = "Quendari";
inline constexpr const char* kLauncherVersion = "0.6.22";

// Every path-bearing argument mapped through the launch's folder aliases.
std::vector<std::string> map_argument_paths(const std::vector<PathMapping>& mappings,
                                            const std::vector<std::string>& args);

Result<JavaCommandLine> build_java_command_line(state::AppState& state, const CommandLineInputs& inputs,
                                                const CommandLineEnvironment& environment);

}  // namespace quendari::launch
