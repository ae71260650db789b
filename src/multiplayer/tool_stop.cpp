/*
 * Runs the same check from the caller and from a polling helper thread. Either one can raise the
 * shared flag, while the mutex guards the stored message and the ending signal.
 */
#include "multiplayer/tool_stop.hpp"

#include "multiplayer/tool_install.hpp"

namespace quendari::multiplayer {

ToolStop::ToolStop(runtime::CancelFlag cancel, const LanCheck* lan, std::chrono::milliseconds poll)
    : cancel_(std::move(cancel)), lan_(lan) {
  helper_ = std::thread([this, poll] {
    std::unique_lock lock(mutex_);
    while (!ending_) {
      // Unlocked during the check, since record() takes the same mutex and would deadlock.
      lock.unlock();
      (void)check();
      lock.lock();
      ended_.wait_for(lock, poll, [this] { return ending_; });
    }
  });
}

ToolStop::~ToolStop() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  ended_.notify_all();
  // Waits out a round in progress, so lan_ is not read after destruction.
  helper_.join();
}

void ToolStop::record(const std::string& message) {
  std::lock_guard lock(mutex_);
  // The first failure wins; later rounds don't replace its message.
  if (!lan_failure_) lan_failure_ = message;
}

Status ToolStop::check() {
  if (runtime::is_cancelled(cancel_)) {
    flag_->store(true);
    return fail(kToolCancelled);
  }
  if (lan_) {
    if (auto round = check_lan_worlds(*lan_, false); !round) {
      record(round.error());
      flag_->store(true);
      return fail(round.error());
    }
  }
  return ok();
}

std::string ToolStop::reason() {
  std::lock_guard lock(mutex_);
  return lan_failure_.value_or(kToolCancelled);
}

}  // namespace quendari::multiplayer
