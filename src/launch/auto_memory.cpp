#include "launch/auto_memory.hpp"

#include <algorithm>

namespace quendari::launch {

std::uint32_t auto_memory_mb(const platform::MemoryStatus& status, bool fabric) {
  std::uint64_t cap = fabric ? 4096 : 3072;
  // Pressure replaces the cap, loader bonus included: a busy machine gets less.
  if (status.pressure == "warning") cap = 2048;
  if (status.pressure == "critical") cap = 1024;
  const std::uint64_t reserve = std::max<std::uint64_t>(status.total_mb / 5, 1536);
  const std::uint64_t free = status.available_mb > reserve ? status.available_mb - reserve : 0;
  std::uint64_t value = std::min({status.total_mb / 2, free, cap});
  value = std::max<std::uint64_t>(value, 512);
  return static_cast<std::uint32_t>(value / 256 * 256);
}

}  // namespace quendari::launch
