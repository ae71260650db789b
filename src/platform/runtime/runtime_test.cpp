#include "platform/runtime/runtime.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace quendari::runtime {
namespace {

TEST(Runtime, TasksPostedTogetherRunAtTheSameTime) {
  // Leave an idle thread in the pool first, the case where posts raced it.
  std::promise<void> warmed;
  spawn([&] { warmed.set_value(); });
  warmed.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  for (int i = 0; i < 3; ++i) {
    spawn([&] {
      std::unique_lock lock(mutex);
      ++running;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(5), [&] { return running == 3; });
    });
  }
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return running == 3; }));
}

}  // namespace
}  // namespace quendari::runtime
