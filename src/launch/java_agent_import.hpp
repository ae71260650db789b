#pragma once
// Importing a Java agent the user picked: the JAR is checked (a regular file
// of at most 64 MiB with a Premain-Class in its manifest), copied under a new
// random name into agents/ and added, disabled, to the instance's options.
#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "launch/launch_options.hpp"
#include "state/app_context.hpp"

namespace quendari::launch {

inline constexpr std::uint64_t kAgentJarMaxBytes = 64ull << 20;

// Whether a manifest declares the agent class started before the game's main.
bool has_premain_class(std::string_view manifest);

// The updated options; runs under the operation lock.
Result<Options> import_java_agent(state::AppState& state, std::string_view instance_id,
                                  const std::filesystem::path& source);

Result<nlohmann::ordered_json> import_java_agent_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::launch
