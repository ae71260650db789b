#pragma once
// A clock a test moves by hand, both its wall time (Unix seconds, starting at
// 1,700,000,000) and its steady time; safe to read from other threads while
// the test moves it.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/clock.hpp"

namespace quendari::fakes {

class ManualClock : public Clock {
 public:
  explicit ManualClock(std::uint64_t unix_seconds = 1'700'000'000) : unix_(static_cast<std::int64_t>(unix_seconds)) {}
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(unix_.load()));
  }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(steady_.load()));
  }
  // Moves both times forward.
  void advance(std::chrono::seconds by) {
    unix_ += by.count();
    steady_ += by.count();
  }
  std::uint64_t unix_seconds() const { return static_cast<std::uint64_t>(unix_.load()); }

 private:
  std::atomic<std::int64_t> unix_;
  std::atomic<std::int64_t> steady_{1'000'000};
};

}  // namespace quendari::fakes
