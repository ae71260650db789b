#pragma once
// The second half of a launch's settling: which Java, how much heap, and who
// plays (name, UUID, token, user type, agent and skin-service arguments).
#include <string>

#include "core/result.hpp"
#include "launch/launch_context.hpp"
#include "launch/launch_environment.hpp"

namespace quendari::state {
struct AppState;
}

namespace quendari::launch {

// The Java major a version record asks for: javaVersion.majorVersion, else 8.
std::uint64_t required_java_major(const nlohmann::json& version);

// Whether a chosen Java of `candidate` meets `required`: the same major, or a
// newer one where the game needs 17 or later.
bool java_major_accepted(std::uint64_t candidate, std::uint64_t required);

Status settle_java(state::AppState& state, LaunchContext& ctx);
Status settle_memory(const LaunchEnvironment& env, LaunchContext& ctx);
Status settle_account(state::AppState& state, LaunchContext& ctx);

// Renames the account and saves the state; the in-memory state changes only
// when state.json was written.
Status save_refreshed_account_name(state::AppState& state, const std::string& account_id, const std::string& name);

}  // namespace quendari::launch
