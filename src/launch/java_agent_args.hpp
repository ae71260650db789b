#pragma once
// The "-javaagent:" arguments of a launch: the instance's enabled agents, and
// the window agent that maximises the game's window.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "launch/launch_options.hpp"

namespace quendari::launch {

// The embedded window agent JAR (made at build time).
extern const std::string_view kWindowAgentJar;
inline constexpr const char* kWindowAgentFile = "tolvaren-window-agent.jar";

Result<std::vector<std::string>> java_agent_args(state::AppState& state, const std::vector<Agent>& agents);

// Whether the version's libraries include the GLFW window library.
bool uses_lwjgl_glfw(const nlohmann::json& libraries);

// Puts the window agent in agents/ (rewritten when it differs) and answers
// its argument.
Result<std::string> deploy_window_agent(const std::filesystem::path& data_dir);

}  // namespace quendari::launch
