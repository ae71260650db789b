#include "platform/heap_policy.hpp"

#include <malloc.h>

#include <cstdlib>
#include <thread>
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

void* large_block_from_another_thread(std::size_t bytes) {
  void* block = nullptr;
  std::thread([&] { block = std::malloc(bytes); }).join();
  return block;
}

// A preview answer of tens of megabytes freed by one worker is reused by the
// next one on another worker instead of being faulted in afresh.
TEST(HeapPolicy, LargeBuffersAreReusedAcrossThreads) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer brings its own heap";
#endif
  ASSERT_TRUE(use_heap_policy());
  constexpr std::size_t kAnswerBytes = 24 << 20;
  void* first = large_block_from_another_thread(kAnswerBytes);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(mallinfo2().hblkhd, 0u) << "the block is a mapping of its own";
  std::free(first);
  void* second = large_block_from_another_thread(kAnswerBytes);
  EXPECT_EQ(second, first);
  std::free(second);
}

}  // namespace
}  // namespace quendari::platform
