/*
 * Builds the `-javaagent:` arguments of a launch and keeps the embedded window agent on disk. Its
 * functions share no state. `jvm_arguments` adds the enabled agents first, then asks
 * `uses_lwjgl_glfw` before it calls `deploy_window_agent`.
 */
#include "launch/java_agent_args.hpp"

#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "state/file_safety.hpp"

namespace quendari::launch {

Result<std::vector<std::string>> java_agent_args(state::AppState& state, const std::vector<Agent>& agents) {
  std::vector<std::string> args;
  for (const auto& agent : agents) {
    // Skipped before its path is looked at, so a disabled agent whose JAR is gone does not stop
    // the launch.
    if (!agent.enabled) continue;
    auto path = agent_jar_path(state, agent.file);
    if (!path) return fail(path.error());
    std::error_code ec;
    if (!std::filesystem::exists(*path, ec))
      return fail(fmt::format("Agent「{}」文件已不存在，请在实例设置中停用或重新导入。", agent.name));
    std::string arg = "-javaagent:" + path->string();
    // Arguments `x=1` for `a.jar` give `-javaagent:a.jar=x=1`.
    if (!agent.args.empty()) arg += "=" + agent.args;
    args.push_back(std::move(arg));
  }
  return args;
}

bool uses_lwjgl_glfw(const nlohmann::json& libraries) {
  if (!libraries.is_array()) return false;
  for (const auto& library : libraries) {
    if (!library.is_object()) continue;
    const auto name = library.find("name");
    // The closing colon ends the artifact name, so a longer name with the same beginning does not
    // match.
    if (name != library.end() && name->is_string() && name->get<std::string>().starts_with("org.lwjgl:lwjgl-glfw:"))
      return true;
  }
  return false;
}

Result<std::string> deploy_window_agent(const std::filesystem::path& data_dir) {
  const auto path = data_dir / "agents" / kWindowAgentFile;
  // Read one byte more than the embedded JAR so a longer file counts as different.
  std::string current;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      current.resize(kWindowAgentJar.size() + 1);
      in.read(current.data(), static_cast<std::streamsize>(current.size()));
      current.resize(static_cast<std::size_t>(in.gcount()));
    }
  }
  // A file that could not be opened leaves `current` empty, so it differs and is written too.
  if (current != kWindowAgentJar) Q_TRY(state::write_file_atomically(path, kWindowAgentJar));
  return "-javaagent:" + path.string();
}

}  // namespace quendari::launch
