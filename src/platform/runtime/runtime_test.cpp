#include "platform/runtime/runtime.hpp"

#include <future>

#include <gtest/gtest.h>

namespace quendari::runtime {
namespace {

// Tasks posted back to back while one pool thread is idle: the second must not
// wait behind the first when the first blocks.
TEST(Spawn, ABlockedTaskNeverHoldsBackOnePostedRightAfterIt) {
  for (int round = 0; round < 20; ++round) {
    // Leave one thread idle in the pool.
    std::promise<void> warmed;
    spawn([&] { warmed.set_value(); });
    warmed.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::promise<void> second;
    spawn([released] { released.wait(); });
    spawn([&] { second.set_value(); });
    const auto status = second.get_future().wait_for(std::chrono::seconds(5));
    release->set_value();
    ASSERT_EQ(status, std::future_status::ready) << "round " << round;
  }
}

}  // namespace
}  // namespace quendari::runtime
