#pragma once
// Fault injection for the verified copies and moves. Tests run as root on one
// file system, where a failing disk or a second volume cannot always be had,
// so they ask the movers to behave as if. Nothing else sets these.
#include <cstddef>

namespace quendari::worlds {

struct MoveFaults {
  // Every rename between two names answers "another file system".
  bool cross_device = false;
  // The copy of the Nth file (counted from 1 since the injection) fails with
  // `error_number`; 0 leaves every copy alone.
  std::size_t failing_file = 0;
  int error_number = 0;
};

void inject_move_faults(const MoveFaults& faults);

// For the movers: whether a rename must act as if across file systems, and
// whether the file copy about to start must fail (errno is then set).
bool forced_cross_device();
bool copy_fault_due();

}  // namespace quendari::worlds
