#pragma once
// Spreads independent pieces of blocking work (one save each) over a few pool
// threads: a listing of hundreds of saves is mostly waiting on small reads.
#include <cstddef>
#include <functional>

namespace quendari::worlds {

inline constexpr std::size_t kParallelMaxWorkers = 8;

// Calls work(i) once for every i below count, on up to `max_workers` threads
// (the calling one included) at a time, and returns when all calls have
// returned. The first exception a call throws is thrown again then.
void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work,
                          std::size_t max_workers = kParallelMaxWorkers);

}  // namespace quendari::worlds
