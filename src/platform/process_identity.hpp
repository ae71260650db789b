#pragma once
// Telling whether a process id still names the process it named before: the
// id alone may have been handed to another process since; the id and the
// kernel's start time of the process together may not.
#include <cstdint>
#include <optional>

namespace quendari::platform {

// The start time (clock ticks after boot) of a live process; nothing when
// there is no such process or it has already ended (a zombie).
std::optional<std::uint64_t> live_process_start_time(int pid);

}  // namespace quendari::platform
