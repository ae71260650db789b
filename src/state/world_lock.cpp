#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "state/app_state.hpp"
#include "state/file_safety.hpp"

namespace quendari::state {

WorldLock& WorldLock::operator=(WorldLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closing the descriptor releases its lock.
WorldLock::~WorldLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<WorldLock> lock_world(AppState& state, const std::string& instance_id, const std::filesystem::path& save_dir) {
  {
    auto running = state.processes.lock();
    if (!running) return fail("进程状态读取失败");
    if ((*running)->contains(instance_id)) return fail("请先保存并退出游戏，再管理存档。");
  }
  auto lock_path = confine_relative_path(save_dir, "session.lock");
  if (!lock_path) return fail(std::move(lock_path.error()));

  constexpr const char* kInUse = "存档正被其他进程使用，请先退出游戏。";
  // Created when missing and never truncated: the game keeps its own marker in
  // this file.
  WorldLock lock(::open(lock_path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!lock.held()) return fail(kInUse);
  // An open-file-description lock conflicts with the game's own record lock
  // on this file and with a second lock_world, in this process or another.
  struct flock whole_file {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  if (::fcntl(lock.fd(), F_OFD_SETLK, &whole_file) != 0) return fail(kInUse);
  return lock;
}

Result<bool> game_running(AppState& state, std::string_view instance_id, const char* lock_failed) {
  auto running = state.processes.lock();
  if (!running) return fail(lock_failed);
  return (*running)->contains(std::string(instance_id));
}

Status ensure_instance_not_running(AppState& state, const std::string& instance_id) {
  auto running = game_running(state, instance_id, "运行状态读取失败");
  if (!running) return fail(std::move(running.error()));
  if (*running) return fail("请先在游戏中保存并退出，再修改实例文件。");
  return ok();
}

}  // namespace quendari::state
