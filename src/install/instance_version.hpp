#pragma once
// What mod operations start from: where an instance's versions are stored,
// which game version it really runs, and which mod loaders it accepts.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

// Largest "version.json" read from a core jar.
inline constexpr std::uint64_t kMaxJarVersionEntryBytes = 65536;

// "cache" of the data folder for managed instances, the instance's own game
// folder otherwise.
std::filesystem::path version_store_root(const state::AppState& state, const state::Instance& instance);

// The instance's game version, from its records, its core jar or its names.
Result<std::string> detect_instance_game_version(const state::AppState& state, const state::Instance& instance);

struct ModContext {
  state::Instance instance;
  std::string game_version;
  std::vector<std::string> loaders;  // accepted mod-loader ids; empty for a plain game
};

Result<ModContext> instance_mod_context(state::AppState& state, std::string_view instance_id);

}  // namespace quendari::install
