#pragma once
// Two small channels between tasks. A one-shot carries a single "go" from one
// sender to one receiver; the receiver also learns when the sender was dropped
// without sending. A watch carries a boolean that the sender may change any
// number of times; receivers read it, wait for a change with a limit, and see
// when the sender is gone.
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

namespace quendari::runtime {

namespace detail {
struct OneShotShared;
struct WatchShared;
}  // namespace detail

enum class OneShotState { pending, sent, dropped };

class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotShared> shared) : shared_(std::move(shared)) {}
  OneShotSender(OneShotSender&& other) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept;
  ~OneShotSender();
  // Delivers the signal; the sender is spent afterwards.
  void send();

 private:
  void finish(OneShotState state);
  std::shared_ptr<detail::OneShotShared> shared_;
};

class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotShared> shared) : shared_(std::move(shared)) {}
  // A receiver without a channel reads as dropped.
  OneShotState state() const;
  // Waits until the signal came or the sender went away; pending when the limit passed first.
  OneShotState wait_for(std::chrono::milliseconds limit) const;

 private:
  std::shared_ptr<detail::OneShotShared> shared_;
};

std::pair<OneShotSender, OneShotReceiver> make_one_shot();

enum class WatchWait { changed, timed_out, closed };

class WatchReceiver;

class WatchSender {
 public:
  WatchSender() = default;
  explicit WatchSender(std::shared_ptr<detail::WatchShared> shared) : shared_(std::move(shared)) {}
  WatchSender(WatchSender&& other) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept;
  ~WatchSender();
  void set(bool value);
  // A new receiver that has seen the current value.
  WatchReceiver subscribe() const;
  // Whether every receiver is gone.
  bool unobserved() const;

 private:
  void close();
  std::shared_ptr<detail::WatchShared> shared_;
};

class WatchReceiver {
 public:
  WatchReceiver() = default;  // no channel: false, sender gone
  WatchReceiver(const WatchReceiver& other);
  WatchReceiver& operator=(const WatchReceiver& other);
  WatchReceiver(WatchReceiver&& other) noexcept;
  WatchReceiver& operator=(WatchReceiver&& other) noexcept;
  ~WatchReceiver();

  bool value() const;
  bool sender_gone() const;
  // A change this receiver has not seen yet ends the wait at once; otherwise
  // it waits for the next one, the sender's drop or the limit.
  WatchWait wait_changed(std::chrono::milliseconds limit);
  // Waits until the value is `wanted`: false when the sender went away first
  // or the limit passed.
  bool wait_for_value(bool wanted, std::chrono::milliseconds limit);

 private:
  friend class WatchSender;
  friend std::pair<WatchSender, WatchReceiver> make_watch(bool initial);
  explicit WatchReceiver(std::shared_ptr<detail::WatchShared> shared);
  void release();
  std::shared_ptr<detail::WatchShared> shared_;
  std::uint64_t seen_ = 0;
};

std::pair<WatchSender, WatchReceiver> make_watch(bool initial);

}  // namespace quendari::runtime
