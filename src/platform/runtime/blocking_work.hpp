#pragma once
// Runs a piece of blocking work (file reading, packing) on the pool's blocking
// side and waits for its answer; work that ends by an exception answers the
// caller's own "interrupted" text instead of taking the task down.
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::runtime {

template <class T, class Fn>
Result<T> run_blocking(Fn work, std::string interrupted_text) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto answer = promise->get_future();
  spawn_blocking([promise, work = std::move(work)]() mutable {
    try {
      promise->set_value(work());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    return answer.get();
  } catch (...) {
    return fail(std::move(interrupted_text));
  }
}

}  // namespace quendari::runtime
