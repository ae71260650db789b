#pragma once
// A clock standing still at its own day far ahead of the real one. Each new
// clock gets a later day, so process-wide records made under another test's
// clock (failure memory with its 90 seconds, say) have long expired.
#include <atomic>
#include <chrono>

#include "core/clock.hpp"

namespace quendari::fakes {

class StretchClock : public Clock {
 public:
  StretchClock() {
    static std::atomic<int> next{1};
    at_ = std::chrono::system_clock::now() + std::chrono::hours(24 * next++);
  }
  std::chrono::system_clock::time_point now() const override { return at_; }
  void advance(std::chrono::seconds by) { at_ += by; }

 private:
  std::chrono::system_clock::time_point at_;
};

}  // namespace quendari::fakes
