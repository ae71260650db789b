#pragma once
// A clock that stands still, at Unix second 1,700,000,000 unless told
// otherwise; a test moves it by setting `at`.
#include <chrono>
#include <cstdint>

#include "core/clock.hpp"

namespace quendari::fakes {

class FixedClock : public Clock {
 public:
  explicit FixedClock(std::uint64_t unix_seconds = 1'700'000'000) : at(std::chrono::seconds(unix_seconds)) {}
  std::chrono::system_clock::time_point now() const override { return at; }
  std::chrono::system_clock::time_point at;
};

}  // namespace quendari::fakes
