#pragma once
// Blocking work with a time limit: it runs on the pool and the caller waits at
// most the limit. Work cannot be interrupted, so a late answer is dropped
// when it comes; an exception counts as no answer.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/runtime/runtime.hpp"

namespace quendari::runtime {

template <class T, class Fn>
std::optional<T> run_with_limit(Fn work, std::chrono::milliseconds limit) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::optional<T> answer;
  };
  auto shared = std::make_shared<Shared>();
  spawn_blocking([shared, work = std::move(work)]() mutable {
    std::optional<T> answer;
    try {
      answer.emplace(work());
    } catch (...) {
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->answer = std::move(answer);
      shared->done = true;
    }
    shared->done_changed.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  if (!shared->done_changed.wait_for(lock, limit, [&] { return shared->done; })) return std::nullopt;
  return std::move(shared->answer);
}

}  // namespace quendari::runtime
