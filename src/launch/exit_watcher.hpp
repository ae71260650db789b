#pragma once
// Watches a started game until it ends: deletes its argument file, gives the
// copiers a moment to finish, clears its running-games entry, brings the
// window back when asked to, diagnoses the end and tells the interface with
// "game-exit".
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/game_process.hpp"
#include "state/app_state.hpp"

namespace quendari::launch {

inline constexpr std::chrono::seconds kCopierGrace{2};

struct ExitWatch {
  platform::GameProcess process;
  std::optional<std::shared_future<void>> stdout_copier;
  std::optional<std::shared_future<void>> stderr_copier;
  std::string instance_id;
  std::uint64_t started_at = 0;  // Unix milliseconds, just before the spawn
  bool restore_window = false;   // launcher_behavior "minimize_restore"
  bool offline_start = false;    // started with --launch-offline
  std::optional<std::filesystem::path> args_file;
  std::shared_ptr<void> keep_alive;  // the launch's local skin service
  platform::AppHandle* app = nullptr;
  std::shared_ptr<state::AppState> state;
  std::vector<std::string> secrets;  // masked in the run log, longest first
};

// Runs the steps once, on the caller's thread.
void watch_game_exit(ExitWatch watch);

// Starts the two copiers and the watcher as tasks of their own; nothing waits
// for them. The game's outputs are taken from `watch.process`.
void start_game_watchers(ExitWatch watch);

}  // namespace quendari::launch
