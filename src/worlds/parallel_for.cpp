#include "worlds/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <latch>
#include <mutex>
#include <thread>

#include "platform/runtime/runtime.hpp"

namespace quendari::worlds {

namespace {

// Below this many items per worker, starting another costs more than it saves.
constexpr std::size_t kItemsPerWorker = 16;

}  // namespace

void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work,
                          std::size_t max_workers) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  // Helpers share this frame, so nothing may leave it early: an exception is
  // kept and thrown again once every helper is done.
  auto drain = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min({std::max<std::size_t>(1, max_workers), cores, count / kItemsPerWorker + 1}) - 1;
  std::latch done(static_cast<std::ptrdiff_t>(helpers));
  for (std::size_t h = 0; h < helpers; ++h) {
    runtime::spawn_blocking([&] {
      drain();
      done.count_down();
    });
  }
  // The calling thread works too, so progress never waits for a pool thread.
  drain();
  done.wait();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quendari::worlds
