/*
 * Runs tasks on detached pool threads, delayed calls on one timer thread, and hands out semaphore
 * permits in ticket order. Pool and timer threads mark themselves through a thread-local flag,
 * which on_runtime_thread reads back. Both loops release their mutex around a task, so a task may
 * itself post more work.
 */
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/runtime_thread.hpp"

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

namespace quendari::runtime {
namespace {

thread_local bool runtime_thread = false;

class Pool {
 public:
  void post(std::function<void()> fn) {
    std::unique_lock lock(mutex_);
    work_.push_back(std::move(fn));
    // Every queued task needs a waiting thread of its own: a thread that was
    // notified but has not woken yet still counts as idle, and two tasks
    // posted back to back must not both wait for it while it runs a task
    // that never ends (a game's output copier).
    if (work_.size() > idle_) {
      // With one idle thread, a first post compares 1 with 1 and only notifies; a second before
      // that thread wakes compares 2 with 1 and starts another.
      ++threads_;
      std::thread([this] { run(); }).detach();
    } else {
      ready_.notify_one();
    }
  }

 private:
  void run() {
    runtime_thread = true;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (work_.empty()) {
        ++idle_;
        // The predicate is checked once more at the timeout, so a thread retires only when the
        // queue is empty.
        bool woke = ready_.wait_for(lock, std::chrono::seconds(30), [this] { return !work_.empty(); });
        --idle_;
        if (!woke) {
          --threads_;
          return;
        }
      }
      auto fn = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      try {
        fn();
      } catch (...) {
        // A task owns its own errors; an escaped exception must not end the process.
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

Pool& pool() {
  static auto* p = new Pool();  // never destroyed: detached threads outlive main
  return *p;
}

// Keeps pending calls sorted by due time; one thread sleeps until the earliest. Calls run one
// after another on it, so a slow one delays the rest.
class Timers {
 public:
  Timers() { std::thread([this] { run(); }).detach(); }
  void add(std::chrono::milliseconds delay, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    due_.emplace(std::chrono::steady_clock::now() + delay, std::move(fn));
    changed_.notify_one();
  }

 private:
  void run() {
    runtime_thread = true;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (due_.empty()) {
        changed_.wait(lock);
        continue;
      }
      auto first = due_.begin();
      // A notification may mean a new earliest entry, so the loop starts over and waits for that
      // one instead.
      if (changed_.wait_until(lock, first->first) == std::cv_status::no_timeout) continue;
      // The wait gave up the mutex, so the front may have changed and must be looked up again.
      first = due_.begin();
      if (first->first > std::chrono::steady_clock::now()) continue;
      auto fn = std::move(first->second);
      due_.erase(first);
      lock.unlock();
      try {
        fn();
      } catch (...) {
      }
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
};

Timers& timers() {
  static auto* t = new Timers();
  return *t;
}

}  // namespace

void spawn(std::function<void()> fn) { pool().post(std::move(fn)); }

void after(std::chrono::milliseconds delay, std::function<void()> fn) { timers().add(delay, std::move(fn)); }

// Sleeps in slices: 300ms with a poll of 120ms becomes 120, 120 and about 60. A null flag never
// cancels.
bool sleep_unless_cancelled(std::chrono::milliseconds d, const CancelFlag& flag, std::chrono::milliseconds poll) {
  auto end = std::chrono::steady_clock::now() + d;
  for (;;) {
    if (is_cancelled(flag)) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(poll, end - now));
  }
}

void FifoSemaphore::Permit::release() {
  // The owner is cleared before the permit goes back, so a second release does nothing.
  if (owner_) std::exchange(owner_, nullptr)->give_back();
}

void FifoSemaphore::give_back() {
  std::lock_guard lock(mutex_);
  ++available_;
  // Only the front ticket may proceed, and notify_one could wake a different waiter.
  changed_.notify_all();
}

// A null flag is never cancelled, so the optional always holds a permit here.
FifoSemaphore::Permit FifoSemaphore::acquire() { return *acquire(nullptr); }

std::optional<FifoSemaphore::Permit> FifoSemaphore::acquire(const CancelFlag& cancel,
                                                            std::chrono::milliseconds poll) {
  std::unique_lock lock(mutex_);
  const auto ticket = next_ticket_++;
  queue_.push_back(ticket);
  for (;;) {
    // Checked before the flag, so a waiter whose turn has come gets its permit even when
    // cancelled.
    if (available_ > 0 && queue_.front() == ticket) {
      queue_.pop_front();
      --available_;
      changed_.notify_all();  // the next in line may also find a permit
      return Permit(this);
    }
    if (is_cancelled(cancel)) {
      // A ticket left behind would reach the front and block everyone after it.
      queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
      changed_.notify_all();
      return std::nullopt;
    }
    if (cancel)
      changed_.wait_for(lock, poll);
    else
      changed_.wait(lock);
  }
}

std::optional<FifoSemaphore::Permit> FifoSemaphore::try_acquire() {
  std::lock_guard lock(mutex_);
  // Refuses while others are queued, even with a permit free, so it cannot overtake them.
  if (available_ == 0 || !queue_.empty()) return std::nullopt;
  --available_;
  return Permit(this);
}

std::size_t FifoSemaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

bool on_runtime_thread() { return runtime_thread; }
void mark_runtime_thread() { runtime_thread = true; }

}  // namespace quendari::runtime
