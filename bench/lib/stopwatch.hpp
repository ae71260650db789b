#pragma once
// Wall and processor time since construction. Processor time of the whole
// process varies far less than wall time on a shared machine, and the node
// peers are measured the same way (process.cpuUsage).
#include <time.h>

#include <chrono>

namespace quendari::bench {

struct Stopwatch {
  using Clock = std::chrono::steady_clock;
  Clock::time_point wall = Clock::now();
  double cpu = cpu_now();
  static double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
  double wall_s() const { return std::chrono::duration<double>(Clock::now() - wall).count(); }
  double cpu_s() const { return cpu_now() - cpu; }
};

}  // namespace quendari::bench
