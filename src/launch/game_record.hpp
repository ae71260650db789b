#pragma once
// Each started game is written down in its instance's runtime folder
// ("runtime/<id>/game.json": pid, the kernel's start time of the process,
// instance), so a launcher that crashed and was started again still knows the
// game runs: it is counted as running (and watched for its end, without its
// output) until it ends. A record whose process is gone is removed at start-up
// with the argument file the launch left.
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"

namespace quendari::launch {

std::filesystem::path game_record_path(const std::filesystem::path& data_dir, const std::string& instance_id);

Status record_started_game(const std::filesystem::path& data_dir, const std::string& instance_id, int pid);

void remove_game_record(const std::filesystem::path& data_dir, const std::string& instance_id);

// At start-up, before any command runs: adopts every recorded game that is
// still the same process and clears the other records.
void adopt_recorded_games(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state);

}  // namespace quendari::launch
