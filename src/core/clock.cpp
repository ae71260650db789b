/*
 * Hands out one shared Clock and turns system time points into unsigned Unix seconds.
 */
#include "core/clock.hpp"

namespace quendari {

std::shared_ptr<Clock> system_clock() {
  static const auto clock = std::make_shared<Clock>();
  return clock;
}

std::uint64_t unix_secs_from(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  // Must come before the cast to unsigned, where a negative count would wrap to a huge number.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::uint64_t unix_secs_now() { return unix_secs_from(std::chrono::system_clock::now()); }

}  // namespace quendari
