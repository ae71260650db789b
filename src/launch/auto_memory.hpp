#pragma once
// The automatic heap size: what the game may take without starving the rest
// of the machine. Shared with the dedicated-server hosting.
#include <cstdint>

#include "platform/memory_status.hpp"

namespace quendari::launch {

// In MiB, a multiple of 256 between 512 and 4,096. `fabric` adds room for a
// mod loader's heavier start, unless the machine is already under pressure.
std::uint32_t auto_memory_mb(const platform::MemoryStatus& status, bool fabric);

}  // namespace quendari::launch
