#include "multiplayer/link_handles.hpp"

#include <utility>

namespace quendari::multiplayer {

RelayHandle::RelayHandle(LinkStatePtr link, std::function<void()> abort_task)
    : link_(std::move(link)), abort_task_(std::move(abort_task)) {}

RelayHandle::RelayHandle(RelayHandle&& other) noexcept
    : link_(std::exchange(other.link_, nullptr)), abort_task_(std::exchange(other.abort_task_, nullptr)) {}

RelayHandle& RelayHandle::operator=(RelayHandle&& other) noexcept {
  if (this != &other) {
    release();
    link_ = std::exchange(other.link_, nullptr);
    abort_task_ = std::exchange(other.abort_task_, nullptr);
  }
  return *this;
}

RelayHandle::~RelayHandle() { release(); }

void RelayHandle::release() {
  if (link_) link_->set_active(false);
  auto abort = std::exchange(abort_task_, nullptr);
  link_.reset();
  if (abort) {
    try {
      abort();
    } catch (...) {
      // Dropping a handle never fails; the task is gone either way.
    }
  }
}

P2pHandle::P2pHandle(LinkStatePtr link) : link_(std::move(link)) {}
P2pHandle::P2pHandle(P2pHandle&& other) noexcept : link_(std::exchange(other.link_, nullptr)) {}
P2pHandle& P2pHandle::operator=(P2pHandle&& other) noexcept {
  if (this != &other) {
    release();
    link_ = std::exchange(other.link_, nullptr);
  }
  return *this;
}
P2pHandle::~P2pHandle() { release(); }
void P2pHandle::release() {
  if (link_) link_->request_stop();
  link_.reset();
}

TerracottaHandle::TerracottaHandle(LinkStatePtr link, SharedErrorText last_error)
    : link_(std::move(link)), last_error_(std::move(last_error)) {}
TerracottaHandle::TerracottaHandle(TerracottaHandle&& other) noexcept
    : link_(std::exchange(other.link_, nullptr)), last_error_(std::exchange(other.last_error_, nullptr)) {}
TerracottaHandle& TerracottaHandle::operator=(TerracottaHandle&& other) noexcept {
  if (this != &other) {
    release();
    link_ = std::exchange(other.link_, nullptr);
    last_error_ = std::exchange(other.last_error_, nullptr);
  }
  return *this;
}
TerracottaHandle::~TerracottaHandle() { release(); }
void TerracottaHandle::release() {
  if (link_) link_->request_stop();
  link_.reset();
  last_error_.reset();
}

std::optional<std::string> TerracottaHandle::last_error() const {
  if (!last_error_) return std::nullopt;
  auto guard = last_error_->lock();
  if (!guard) return std::nullopt;
  return **guard;
}

}  // namespace quendari::multiplayer
