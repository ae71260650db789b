/*
 * Checks that removal takes all records of one instance and leaves the others.
 */
#include "launch/failure_record_removal.hpp"

#include <gtest/gtest.h>

namespace quendari::launch {
namespace {

TEST(FailureRecordRemoval, DropsEveryRecordOfTheInstanceOnly) {
  LaunchRuntime runtime;
  {
    auto errors = runtime.game_errors.lock();
    ASSERT_TRUE(errors);
    // "ab" begins with "a", so matching by prefix would wrongly take t4 as well.
    for (auto [token, instance] : {std::pair{"t1", "a"}, {"t2", "b"}, {"t3", "a"}, {"t4", "ab"}}) {
      GameErrorRecord record;
      record.instance_id = instance;
      (*errors)->emplace(token, record);
    }
  }
  // The block above has released the lock, which this call takes itself.
  ASSERT_EQ(remove_instance_failures(runtime, "a"), ok());
  auto errors = runtime.game_errors.lock();
  ASSERT_TRUE(errors);
  std::vector<std::string> left;
  for (const auto& [token, record] : **errors) left.push_back(token);
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"t2", "t4"}));
}

}  // namespace
}  // namespace quendari::launch
