#pragma once
// The game's own process: started in a process group of its own with both
// outputs piped to the launcher's copiers and standard input inherited. The
// handle never kills the game when it goes; the game outlives a closed window.
//
// The end is observed without reaping (waitid with WNOWAIT), so the pid and the
// group cannot be handed to another process while the launcher's tables still
// name them; reap() releases them once nothing refers to them any more.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::platform {

struct GameCommand {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program's own name
  std::filesystem::path cwd;
  std::vector<std::string> unset_env;  // names removed from the inherited environment
};

class GameProcess {
 public:
  // The system's error text when the program cannot be started.
  static Result<GameProcess> start(const GameCommand& command);

  GameProcess(GameProcess&&) = default;
  GameProcess& operator=(GameProcess&&) = default;

  int pid() const { return pid_; }
  int process_group() const { return pid_; }  // the game leads its own group
  // The read ends of the output pipes, handed over once.
  UniqueFd take_stdout() { return std::move(out_); }
  UniqueFd take_stderr() { return std::move(err_); }

  // Blocks until the game has ended, leaving it unreaped. Its exit status, or
  // 128 + the signal number when a signal ended it; none when waiting failed.
  std::optional<int> wait_for_end();
  // Collects the ended game, after which its pid may be reused.
  void reap();

 private:
  GameProcess(int pid, UniqueFd out, UniqueFd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  int pid_ = -1;
  UniqueFd out_;
  UniqueFd err_;
};

// Sends SIGTERM to the whole group: the JVM runs its shutdown hooks and the game
// may save. The system's error text when the group cannot be signalled.
Status terminate_process_group(int process_group);

}  // namespace quendari::platform
