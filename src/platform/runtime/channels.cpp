/*
 * Implements two ways for threads to signal each other: a one-shot that ends as sent or dropped,
 * and a watched bool that can change many times. Sender and receiver each hold a shared pointer to
 * one block with a mutex and a condition variable, so either side may go first. A sender that goes
 * away wakes the waiters, so they need not sit out their limit. Moving an object empties it, and
 * the methods treat an empty one as finished or closed.
 */
#include "platform/runtime/channels.hpp"

#include <condition_variable>
#include <mutex>

namespace quendari::runtime {

namespace detail {

struct OneShotShared {
  std::mutex mutex;
  std::condition_variable changed;
  OneShotState state = OneShotState::pending;
};

struct WatchShared {
  std::mutex mutex;
  std::condition_variable changed;
  bool value = false;
  // Goes up with each set; a receiver compares it with the version it saw last to notice a change.
  std::uint64_t version = 0;
  bool sender_gone = false;
  std::size_t receivers = 0;
};

}  // namespace detail

std::pair<OneShotSender, OneShotReceiver> make_one_shot() {
  auto shared = std::make_shared<detail::OneShotShared>();
  return {OneShotSender(shared), OneShotReceiver(shared)};
}

OneShotSender& OneShotSender::operator=(OneShotSender&& other) noexcept {
  if (this != &other) {
    // The channel held so far loses its sender here, so its receiver must learn of it before the
    // pointer is replaced.
    finish(OneShotState::dropped);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

OneShotSender::~OneShotSender() { finish(OneShotState::dropped); }

void OneShotSender::send() { finish(OneShotState::sent); }

void OneShotSender::finish(OneShotState state) {
  // Emptying the pointer first lets only the first outcome count: after send(), the destructor
  // finds nothing and cannot turn sent into dropped.
  auto shared = std::exchange(shared_, nullptr);
  if (!shared) return;
  {
    std::lock_guard lock(shared->mutex);
    shared->state = state;
  }
  shared->changed.notify_all();
}

OneShotState OneShotReceiver::state() const {
  if (!shared_) return OneShotState::dropped;
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

OneShotState OneShotReceiver::wait_for(std::chrono::milliseconds limit) const {
  if (!shared_) return OneShotState::dropped;
  std::unique_lock lock(shared_->mutex);
  // On a timeout the state is still pending, and that is what the caller gets.
  shared_->changed.wait_for(lock, limit, [&] { return shared_->state != OneShotState::pending; });
  return shared_->state;
}

std::pair<WatchSender, WatchReceiver> make_watch(bool initial) {
  auto shared = std::make_shared<detail::WatchShared>();
  // The version stays 0, so the initial value does not count as a change for the first receiver.
  shared->value = initial;
  WatchSender sender(shared);
  return {std::move(sender), WatchReceiver(shared)};
}

WatchSender& WatchSender::operator=(WatchSender&& other) noexcept {
  if (this != &other) {
    close();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

WatchSender::~WatchSender() { close(); }

void WatchSender::close() {
  auto shared = std::exchange(shared_, nullptr);
  if (!shared) return;
  {
    std::lock_guard lock(shared->mutex);
    shared->sender_gone = true;
  }
  shared->changed.notify_all();
}

void WatchSender::set(bool value) {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->value = value;
    // Raised even when the value stays the same, so setting true twice is two changes.
    ++shared_->version;
  }
  shared_->changed.notify_all();
}

// The new receiver starts at the current version and is told only of later changes. After close()
// it gets an empty pointer and is closed from the start.
WatchReceiver WatchSender::subscribe() const { return WatchReceiver(shared_); }

bool WatchSender::unobserved() const {
  if (!shared_) return true;
  std::lock_guard lock(shared_->mutex);
  return shared_->receivers == 0;
}

// Each receiver with a block counts once in receivers, which unobserved() relies on; release()
// takes the count back.
WatchReceiver::WatchReceiver(std::shared_ptr<detail::WatchShared> shared) : shared_(std::move(shared)) {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  ++shared_->receivers;
  seen_ = shared_->version;
}

// The delegated constructor counts the copy and marks everything as seen; taking over seen_
// afterwards keeps changes the original has not yet noticed pending for the copy too.
WatchReceiver::WatchReceiver(const WatchReceiver& other) : WatchReceiver(other.shared_) { seen_ = other.seen_; }

WatchReceiver& WatchReceiver::operator=(const WatchReceiver& other) {
  // Copies into a temporary, then moves from it, so the old channel is released by the move
  // assignment.
  if (this != &other) *this = WatchReceiver(other);
  return *this;
}

// The count moves along with the pointer, so it is neither raised nor lowered here.
WatchReceiver::WatchReceiver(WatchReceiver&& other) noexcept
    : shared_(std::exchange(other.shared_, nullptr)), seen_(other.seen_) {}

WatchReceiver& WatchReceiver::operator=(WatchReceiver&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::exchange(other.shared_, nullptr);
    seen_ = other.seen_;
  }
  return *this;
}

WatchReceiver::~WatchReceiver() { release(); }

void WatchReceiver::release() {
  auto shared = std::exchange(shared_, nullptr);
  if (!shared) return;
  std::lock_guard lock(shared->mutex);
  --shared->receivers;
}

bool WatchReceiver::value() const {
  if (!shared_) return false;
  std::lock_guard lock(shared_->mutex);
  return shared_->value;
}

bool WatchReceiver::sender_gone() const {
  if (!shared_) return true;
  std::lock_guard lock(shared_->mutex);
  return shared_->sender_gone;
}

WatchWait WatchReceiver::wait_changed(std::chrono::milliseconds limit) {
  if (!shared_) return WatchWait::closed;
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_for(lock, limit, [&] { return shared_->version != seen_ || shared_->sender_gone; });
  // Checked before sender_gone, so a last set made just before closing is still reported as
  // changed; the next call then says closed.
  if (shared_->version != seen_) {
    // Jumps to the newest version, so several sets between two waits merge: seen 1 and version 4
    // give one change, not three.
    seen_ = shared_->version;
    return WatchWait::changed;
  }
  return shared_->sender_gone ? WatchWait::closed : WatchWait::timed_out;
}

bool WatchReceiver::wait_for_value(bool wanted, std::chrono::milliseconds limit) {
  if (!shared_) return false;
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_for(lock, limit, [&] { return shared_->value == wanted || shared_->sender_gone; });
  // Marks everything up to now as seen, even after a timeout, so wait_changed will not report
  // those changes again.
  seen_ = shared_->version;
  // The value alone decides, so a match counts even if the sender is gone.
  return shared_->value == wanted;
}

}  // namespace quendari::runtime
