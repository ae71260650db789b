/*
 * Lets a holder leave by exception and then normally, and checks what the next lock() answers.
 */
#include "core/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quendari {

TEST(Guarded, HolderLeavingByExceptionBreaksTheLock) {
  Guarded<int> value(1);
  ASSERT_TRUE(value.lock().has_value());
  try {
    auto guard = value.lock();
    **guard = 2;
    // Unwinding destroys guard while the exception is in flight, and its destructor then marks the
    // value broken.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.lock().has_value());
}

TEST(Guarded, NormalReleaseKeepsItUsable) {
  Guarded<int> value(1);
  { auto guard = value.lock(); **guard = 5; }
  auto again = value.lock();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(**again, 5);
}

}  // namespace quendari
