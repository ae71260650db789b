#pragma once
// The launcher's small thread runtime: a growing pool for tasks, cancel flags,
// timers, a FIFO semaphore and the operation lock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <cstdint>

namespace quendari::runtime {

// Runs fn on a pool thread. The pool grows while every thread is busy and idle
// threads retire after a while.
void spawn(std::function<void()> fn);
// The same pool; the name says the work blocks (files, hashing, archives).
inline void spawn_blocking(std::function<void()> fn) { spawn(std::move(fn)); }

// Runs fn once after delay on the timer thread (fn should be short or spawn).
void after(std::chrono::milliseconds delay, std::function<void()> fn);

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }
inline bool is_cancelled(const CancelFlag& flag) { return flag && flag->load(); }

// Sleeps for d, waking every `poll` to look at the flag. Returns false when cancelled.
bool sleep_unless_cancelled(std::chrono::milliseconds d, const CancelFlag& flag,
                            std::chrono::milliseconds poll = std::chrono::milliseconds(120));

// Counting semaphore whose waiters are served strictly in arrival order.
class FifoSemaphore {
 public:
  class Permit {
   public:
    Permit() = default;
    explicit Permit(FifoSemaphore* owner) : owner_(owner) {}
    Permit(Permit&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    Permit& operator=(Permit&& o) noexcept {
      if (this != &o) { release(); owner_ = std::exchange(o.owner_, nullptr); }
      return *this;
    }
    ~Permit() { release(); }
    void release();
    bool held() const { return owner_ != nullptr; }

   private:
    FifoSemaphore* owner_ = nullptr;
  };

  explicit FifoSemaphore(std::size_t permits) : available_(permits) {}
  Permit acquire();
  // Waits until a permit is free or the flag is set (checked every poll).
  std::optional<Permit> acquire(const CancelFlag& cancel,
                                std::chrono::milliseconds poll = std::chrono::milliseconds(120));
  std::optional<Permit> try_acquire();
  std::size_t available() const;

 private:
  void give_back();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t available_;
  std::uint64_t next_ticket_ = 0;
  std::deque<std::uint64_t> queue_;
};

// One file-changing operation at a time, served in arrival order; try_lock
// refuses at once when the lock is held.
class OperationLock {
 public:
  using Holder = FifoSemaphore::Permit;
  Holder lock() { return sem_.acquire(); }
  std::optional<Holder> lock(const CancelFlag& cancel, std::chrono::milliseconds poll = std::chrono::milliseconds(120)) {
    return sem_.acquire(cancel, poll);
  }
  std::optional<Holder> try_lock() { return sem_.try_acquire(); }
  bool is_locked() const { return sem_.available() == 0; }

 private:
  FifoSemaphore sem_{1};
};

}  // namespace quendari::runtime
