#pragma once
// A helper program that must not outlive the launcher (the outside connection
// tool): its own process group, standard streams on /dev/null, and a
// parent-death signal (SIGKILL) set before exec. That signal follows the
// thread that forked, so every such child is forked by one long-lived thread
// that never retires. Dropping the handle kills the group, then the child, and
// reaps it. A grandchild that leaves the group is not reached by a crash of
// the launcher.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace quendari::platform {

struct BoundChildCommand {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program's own name
  std::filesystem::path cwd;
  // Variables set in the child (the rest inherited).
  std::vector<std::pair<std::string, std::string>> set_env;
};

class BoundChild {
 public:
  // The system's error text when the program cannot be started.
  static Result<BoundChild> start(const BoundChildCommand& command);

  BoundChild(BoundChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_) {}
  BoundChild& operator=(BoundChild&& other) noexcept;
  BoundChild(const BoundChild&) = delete;
  BoundChild& operator=(const BoundChild&) = delete;
  ~BoundChild() { kill_and_reap(); }

  int pid() const { return pid_; }
  // Whether the child has ended (it is reaped then), without waiting; the
  // system's error text when asking fails.
  Result<bool> exited();
  // Kills the group and the child and waits for it; nothing when already reaped.
  void kill_and_reap();

 private:
  explicit BoundChild(int pid) : pid_(pid) {}
  int pid_ = -1;
  bool reaped_ = false;
};

}  // namespace quendari::platform
