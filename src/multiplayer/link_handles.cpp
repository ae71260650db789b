/*
 * Keeps what each link handle owns in a Parts struct and stops the link from the deleter of the
 * unique_ptr that holds it. The deleter signals first and frees afterwards, and it is not run for
 * a moved-from handle, whose pointer is null. active, expires, request_stop and last_error accept
 * such an empty handle; invite and task dereference it and need a live one.
 */
#include "multiplayer/link_handles.hpp"

#include <utility>

namespace quendari::multiplayer {

namespace {
// A handle made without a flag counts as inactive.
bool is_set(const ActiveFlag& flag) { return flag && flag->load(); }
}  // namespace

struct RelayHandle::Parts {
  Invite invite;
  ActiveFlag active;
  LinkTask task;
};

struct P2pHandle::Parts {
  Invite invite;
  ActiveFlag active;
  runtime::WatchSender stop;
  LinkTask task;
};

struct TerracottaHandle::Parts {
  std::string room_code;
  std::string address;
  ActiveFlag active;
  SharedErrorText last_error;
  runtime::WatchSender stop;
  LinkTask watcher;
  std::uint64_t expires = 0;
};

RelayHandle::RelayHandle(Invite invite, ActiveFlag active, LinkTask task)
    : parts_(new Parts{std::move(invite), std::move(active), std::move(task)}) {}

void RelayHandle::Drop::operator()(Parts* parts) const {
  // The flag falls before the abort is requested, so other holders of it see the link as inactive
  // without waiting for the task to wind down.
  if (parts->active) parts->active->store(false);
  parts->task.abort();
  delete parts;
}

bool RelayHandle::active() const { return parts_ && is_set(parts_->active); }
const Invite& RelayHandle::invite() const { return parts_->invite; }

P2pHandle::P2pHandle(Invite invite, ActiveFlag active, runtime::WatchSender stop, LinkTask task)
    : parts_(new Parts{std::move(invite), std::move(active), std::move(stop), std::move(task)}) {}

void P2pHandle::Drop::operator()(Parts* parts) const {
  // The signal has to go out before the delete, which destroys the sender along with the other
  // parts.
  parts->stop.set(true);
  delete parts;  // the task is left to end by itself
}

bool P2pHandle::active() const { return parts_ && is_set(parts_->active); }
const Invite& P2pHandle::invite() const { return parts_->invite; }
void P2pHandle::request_stop() {
  if (parts_) parts_->stop.set(true);
}
LinkTask& P2pHandle::task() { return parts_->task; }

TerracottaHandle::TerracottaHandle(std::string room_code, std::string address, ActiveFlag active,
                                   SharedErrorText last_error, runtime::WatchSender stop, LinkTask watcher,
                                   std::uint64_t expires)
    : parts_(new Parts{std::move(room_code), std::move(address), std::move(active), std::move(last_error),
                       std::move(stop), std::move(watcher), expires}) {}

void TerracottaHandle::Drop::operator()(Parts* parts) const {
  parts->stop.set(true);
  delete parts;
}

bool TerracottaHandle::active() const { return parts_ && is_set(parts_->active); }
std::uint64_t TerracottaHandle::expires() const { return parts_ ? parts_->expires : 0; }
void TerracottaHandle::request_stop() {
  if (parts_) parts_->stop.set(true);
}
LinkTask& TerracottaHandle::task() { return parts_->watcher; }

std::optional<std::string> TerracottaHandle::last_error() const {
  if (!parts_ || !parts_->last_error) return std::nullopt;
  auto guard = parts_->last_error->lock();
  if (!guard) return std::nullopt;
  // The text is copied while the guard still holds the lock, so the watcher may replace it as soon
  // as this returns.
  return **guard;
}

}  // namespace quendari::multiplayer
