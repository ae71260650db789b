#include "launch/auto_memory.hpp"

#include <gtest/gtest.h>

namespace quendari::launch {
namespace {

struct MemoryCase {
  std::uint64_t total;
  std::uint64_t available;
  const char* pressure;
  bool fabric;
  std::uint32_t expected;
};

TEST(AutoMemory, CapsReserveFloorAndRounding) {
  const MemoryCase cases[] = {
      {16384, 12000, "normal", false, 3072},   // the cap wins
      {16384, 12000, "normal", true, 4096},    // the loader bonus
      {16384, 12000, "warning", true, 2048},   // pressure replaces the bonus too
      {16384, 12000, "critical", false, 1024},
      {8192, 2000, "normal", false, 512},      // little free memory: the floor
      {6000, 4536, "normal", false, 2816},     // 3,000 rounded down to 256s
      {1000, 4000, "normal", false, 512},      // half of a tiny machine is still raised
  };
  for (const auto& c : cases) {
    const platform::MemoryStatus status{c.total, c.available, c.pressure};
    EXPECT_EQ(auto_memory_mb(status, c.fabric), c.expected)
        << c.total << " " << c.available << " " << c.pressure << " " << c.fabric;
  }
}

}  // namespace
}  // namespace quendari::launch
