#include "platform/heap_policy.hpp"

#include <malloc.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace quendari::platform {
namespace {

// Frees of small blocks beyond the per-thread cache land in the fast bins
// unless the policy turned them off.
std::size_t fast_bin_bytes_after_small_frees() {
  std::vector<void*> blocks(10'000);
  for (auto& block : blocks) block = std::malloc(48);
  for (auto* block : blocks) std::free(block);
  return mallinfo2().fsmblks;
}

TEST(HeapPolicy, SmallFreesNoLongerCollectInFastBins) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer brings its own heap";
#endif
  ASSERT_GT(fast_bin_bytes_after_small_frees(), 0u) << "the C library's defaults park small frees in fast bins";
  ASSERT_TRUE(use_heap_policy());
  EXPECT_EQ(fast_bin_bytes_after_small_frees(), 0u);
}

}  // namespace
}  // namespace quendari::platform
