#pragma once
// The snapshot of the launcher sent with every plan request, so the AI names
// only real instances, worlds and themes and knows where the files are.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::planner {

inline constexpr std::size_t kMaxWorldsPerInstance = 80;

// The world folders under the instance's "saves": real directories (not
// links) whose level.dat is a regular file, at most 80, in the order the
// system lists them. An unreadable folder has none.
std::vector<std::string> list_world_folders(const std::filesystem::path& game_dir);

// The context built from a copy of the state database taken by the caller.
nlohmann::json launcher_context_of(const state::AppState& state, const state::Database& database);

// The same from a copy taken here; fails only with "配置锁定失败".
Result<nlohmann::json> build_launcher_context(state::AppState& state);

}  // namespace quendari::planner
