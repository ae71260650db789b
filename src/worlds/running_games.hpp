#pragma once
// The one place world management asks whether an instance's game runs, so
// that it follows the table of running games wherever the launch keeps it.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "state/app_state.hpp"
#include "state/file_safety.hpp"

namespace quendari::worlds {

inline constexpr const char* kProcessesUnreadable = "进程状态读取失败";

// True while the instance's game runs; "进程状态读取失败" when the table of
// running games cannot be read.
Result<bool> instance_game_running(state::AppState& state, std::string_view instance_id);

// Refuses while the instance's game runs, then takes the save's session.lock
// (lock_world), which also keeps out a game started elsewhere.
Result<state::WorldLock> lock_save_outside_game(state::AppState& state, std::string_view instance_id,
                                                const std::filesystem::path& save_dir);

}  // namespace quendari::worlds
