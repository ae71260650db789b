/*
 * Checks for_each_in_parallel through counters that the work itself raises: each index runs once,
 * a throw does not stop the other calls, and the worker limit holds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "worlds/parallel_for.hpp"

namespace quendari::worlds {
namespace {

TEST(ParallelFor, EveryIndexRunsExactlyOnce) {
  // At 16 items per worker, 0 and 15 stay on the calling thread; 200 would allow 13 workers, so
  // the default limit of 8 or the core count decides.
  for (std::size_t count : {0u, 1u, 15u, 200u, 1000u}) {
    std::vector<std::atomic<int>> runs(count);
    for_each_in_parallel(count, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " " << i;
  }
}

TEST(ParallelFor, AThrowingCallFinishesTheRestThenThrows) {
  std::atomic<int> runs{0};
  EXPECT_THROW(for_each_in_parallel(300,
                                    [&](std::size_t i) {
                                      runs.fetch_add(1);
                                      if (i == 17) throw std::runtime_error("boom");
                                    }),
               std::runtime_error);
  EXPECT_EQ(runs.load(), 300);
}

TEST(ParallelFor, NeverRunsMoreCallsAtOnceThanAsked) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::vector<std::atomic<int>> runs(400);
  for_each_in_parallel(
      runs.size(),
      [&](std::size_t i) {
        const int now = running.fetch_add(1) + 1;
        // Raises the maximum without a lock: a failed exchange reloads `seen`, and the loop ends
        // once `now` is no longer larger.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        // The pause makes calls overlap, so that a third worker would show up in `most`.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        runs[i].fetch_add(1);
        running.fetch_sub(1);
      },
      2);
  EXPECT_LE(most.load(), 2);
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
}

}  // namespace
}  // namespace quendari::worlds
