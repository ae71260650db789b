#pragma once
// A transport task as the one who started it holds it: it can be aborted at
// once (its sockets and timers closed) or waited for with a limit.
#include <chrono>
#include <functional>

#include "platform/runtime/channels.hpp"

namespace quendari::multiplayer {

class LinkTask {
 public:
  LinkTask() = default;
  // `abort` must not wait; `finished` turns true, or loses its sender, when the task ends.
  LinkTask(std::function<void()> abort, runtime::WatchReceiver finished)
      : abort_(std::move(abort)), finished_(std::move(finished)) {}
  LinkTask(LinkTask&& other) noexcept
      : abort_(std::exchange(other.abort_, nullptr)), finished_(std::move(other.finished_)) {}
  LinkTask& operator=(LinkTask&& other) noexcept {
    abort_ = std::exchange(other.abort_, nullptr);
    finished_ = std::move(other.finished_);
    return *this;
  }

  void abort() const;
  bool finished() const { return finished_.value() || finished_.sender_gone(); }
  // True once the task has ended, false when the limit passed first.
  bool wait_finished(std::chrono::milliseconds limit);

 private:
  std::function<void()> abort_;
  runtime::WatchReceiver finished_;
};

}  // namespace quendari::multiplayer
