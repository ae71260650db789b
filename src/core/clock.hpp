#pragma once
// Every "now" goes through a Clock so that tests can move time instead of waiting.
#include <chrono>
#include <cstdint>
#include <memory>

namespace quendari {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const { return std::chrono::system_clock::now(); }
  virtual std::chrono::steady_clock::time_point steady_now() const { return std::chrono::steady_clock::now(); }
};

// The process's clock; tests may replace it.
std::shared_ptr<Clock> system_clock();

// Whole seconds since 1970-01-01 UTC; a clock before 1970 gives 0.
std::uint64_t unix_secs_from(std::chrono::system_clock::time_point t);
std::uint64_t unix_secs_now();

}  // namespace quendari
