#pragma once
// Handles on the links that carry a room's players. A link's task and its
// handle share a LinkState; the task clears `active` when it ends. Dropping a
// handle stops its link without waiting for the task.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded.hpp"

namespace quendari::multiplayer {

class LinkState {
 public:
  bool active() const { return active_.load(); }
  void set_active(bool on) { active_.store(on); }
  // The stop signal the task watches.
  void request_stop() { stop_.store(true); }
  bool stop_requested() const { return stop_.load(); }

 private:
  std::atomic<bool> active_{true};
  std::atomic<bool> stop_{false};
};

using LinkStatePtr = std::shared_ptr<LinkState>;
// The outside tool's last error text, shared with its watcher task.
using SharedErrorText = std::shared_ptr<Guarded<std::optional<std::string>>>;

// Relay link: dropping clears the active flag and aborts the link's task.
class RelayHandle {
 public:
  RelayHandle(LinkStatePtr link, std::function<void()> abort_task);
  RelayHandle(RelayHandle&& other) noexcept;
  RelayHandle& operator=(RelayHandle&& other) noexcept;
  ~RelayHandle();
  bool active() const { return link_ && link_->active(); }

 private:
  void release();
  LinkStatePtr link_;
  std::function<void()> abort_task_;
};

// Peer-to-peer link: dropping raises the stop signal; the task ends by itself.
class P2pHandle {
 public:
  explicit P2pHandle(LinkStatePtr link);
  P2pHandle(P2pHandle&& other) noexcept;
  P2pHandle& operator=(P2pHandle&& other) noexcept;
  ~P2pHandle();
  bool active() const { return link_ && link_->active(); }
  const LinkStatePtr& link() const { return link_; }

 private:
  void release();
  LinkStatePtr link_;
};

// Outside connection tool link: like P2pHandle, plus the tool's last error.
class TerracottaHandle {
 public:
  TerracottaHandle(LinkStatePtr link, SharedErrorText last_error);
  TerracottaHandle(TerracottaHandle&& other) noexcept;
  TerracottaHandle& operator=(TerracottaHandle&& other) noexcept;
  ~TerracottaHandle();
  bool active() const { return link_ && link_->active(); }
  const LinkStatePtr& link() const { return link_; }
  // The recorded error text; none when nothing was recorded or its lock is unusable.
  std::optional<std::string> last_error() const;

 private:
  void release();
  LinkStatePtr link_;
  SharedErrorText last_error_;
};

}  // namespace quendari::multiplayer
