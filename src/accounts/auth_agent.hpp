#pragma once
// The skin agent jar the game loads: a verified copy kept in the data folder,
// fetched from its project's release index only when the copy is missing or
// does not match its recorded digest, so a skin set up once keeps working
// offline.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::accounts {

inline constexpr std::size_t kAgentIndexLimit = 100'000;
inline constexpr std::size_t kAgentJarLimit = 16 * 1024 * 1024;

// The path of agents/authlib-injector.jar once a copy matching its digest is
// there, or the user-facing reason it is not.
Result<std::filesystem::path> ensure_auth_agent(const state::AppState& state, bool allow_download);

// The digest the build pins the jar to, lower case; empty when none is pinned.
std::string auth_agent_pin();

#ifdef QUENDARI_TEST_HOOKS
// Test-hooks builds only: replaces the build's pin (nullopt: the build's again).
void override_auth_agent_pin(std::optional<std::string> pin);
#endif

}  // namespace quendari::accounts
