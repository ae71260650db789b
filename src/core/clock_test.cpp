/*
 * Checks the conversion to Unix seconds at fixed points around the epoch, then against the running
 * system clock.
 */
#include "core/clock.hpp"

#include <gtest/gtest.h>

namespace quendari {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

TEST(UnixSecs, WholeSecondsSince1970AndNeverNegative) {
  const system_clock::time_point epoch{};
  struct Case {
    system_clock::time_point t;
    std::uint64_t secs;
  };
  // Part of a second is dropped, not rounded: 1,704,067,200 s plus 999,999,999 ns still gives
  // 1,704,067,200.
  for (const auto& c : {Case{epoch - seconds(86400 * 365), 0}, Case{epoch - nanoseconds(1), 0}, Case{epoch, 0},
                        Case{epoch + nanoseconds(999'999'900), 0}, Case{epoch + seconds(1), 1},
                        Case{epoch + seconds(1'704'067'200) + nanoseconds(999'999'999), 1'704'067'200}}) {
    EXPECT_EQ(unix_secs_from(c.t), c.secs);
  }
}

TEST(UnixSecs, NowFollowsTheSystemClock) {
  const auto before = unix_secs_from(system_clock::now());
  const auto now = unix_secs_now();
  const auto after = unix_secs_from(system_clock::now());
  // Bracketing the call between two readings tolerates a second ticking over, but not a clock set
  // back meanwhile.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_GT(now, 1'700'000'000u);
}

}  // namespace
}  // namespace quendari
