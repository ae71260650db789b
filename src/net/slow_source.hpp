#pragma once
// The minimum-speed rule of one download stream. A source that trickles a
// byte now and then never trips the wait for the next piece, so the bytes of
// each window of whole seconds are counted as well.
#include <chrono>
#include <cstdint>

namespace quendari::net {

class SlowSourceWatch {
 public:
  SlowSourceWatch(std::chrono::seconds window, std::uint64_t floor_per_second)
      : window_(window), floor_per_second_(floor_per_second) {}

  // Counts bytes just received. False when a window has closed with fewer
  // than the floor's bytes per whole second in it: the source is too slow.
  bool received(std::uint64_t bytes) {
    window_bytes_ += bytes;
    const auto now = std::chrono::steady_clock::now();
    const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(now - window_start_).count();
    if (whole_seconds < window_.count()) return true;
    if (window_bytes_ < floor_per_second_ * static_cast<std::uint64_t>(whole_seconds)) return false;
    window_start_ = now;
    window_bytes_ = 0;
    return true;
  }

 private:
  std::chrono::seconds window_;
  std::uint64_t floor_per_second_;
  std::chrono::steady_clock::time_point window_start_ = std::chrono::steady_clock::now();
  std::uint64_t window_bytes_ = 0;
};

}  // namespace quendari::net
