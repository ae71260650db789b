#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/runtime/runtime.hpp"

namespace quendari::runtime {
namespace {

// Tasks posted in a burst run side by side, also when one idle thread was
// waiting for work: each task here only returns once all of them have started.
TEST(RuntimePool, ABurstOfTasksRunsConcurrently) {
  // Shared with the tasks, which may outlive a failed test.
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0, finished = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  spawn([] {});  // leaves an idle thread behind
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  constexpr int kTasks = 16;
  for (int i = 0; i < kTasks; ++i) {
    spawn([meeting] {
      std::unique_lock lock(meeting->mutex);
      ++meeting->started;
      meeting->changed.notify_all();
      meeting->changed.wait_for(lock, std::chrono::seconds(10), [&] { return meeting->started == kTasks; });
      ++meeting->finished;
      meeting->changed.notify_all();
    });
  }
  std::unique_lock lock(meeting->mutex);
  ASSERT_TRUE(meeting->changed.wait_for(lock, std::chrono::seconds(20), [&] { return meeting->finished == kTasks; }));
  EXPECT_EQ(meeting->started, kTasks);
}

}  // namespace
}  // namespace quendari::runtime
