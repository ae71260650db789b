/*
 * Keeps the injected faults in process-wide atomics, which a test sets in one call and the movers
 * then query.
 */
#include "worlds/move_faults.hpp"

#include <atomic>
#include <cerrno>

namespace quendari::worlds {

namespace {

std::atomic<bool> cross_device{false};
std::atomic<std::size_t> failing_file{0};
std::atomic<std::size_t> files_started{0};
std::atomic<int> fault_errno{0};

}  // namespace

void inject_move_faults(const MoveFaults& faults) {
  cross_device.store(faults.cross_device);
  fault_errno.store(faults.error_number);
  // The count restarts before the new target is stored, so the next file copied is number 1.
  files_started.store(0);
  failing_file.store(faults.failing_file);
}

bool forced_cross_device() { return cross_device.load(); }

bool copy_fault_due() {
  const std::size_t target = failing_file.load();
  // With no target, files are not counted. With target 2, only the second call sets errno and
  // returns true.
  if (target == 0) return false;
  if (files_started.fetch_add(1) + 1 != target) return false;
  errno = fault_errno.load();
  return true;
}

}  // namespace quendari::worlds
