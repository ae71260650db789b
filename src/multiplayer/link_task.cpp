#include "multiplayer/link_task.hpp"

namespace quendari::multiplayer {

void LinkTask::abort() const {
  if (!abort_) return;
  try {
    abort_();
  } catch (...) {
    // Aborting never fails for the caller; the task is being torn down either way.
  }
}

bool LinkTask::wait_finished(std::chrono::milliseconds limit) {
  if (finished()) return true;
  finished_.wait_for_value(true, limit);
  return finished();
}

}  // namespace quendari::multiplayer
