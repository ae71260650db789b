#include "multiplayer/link_stop.hpp"

#include <thread>

namespace quendari::multiplayer {

namespace {

bool wait_for_end(const LinkStatePtr& link, std::chrono::milliseconds wait) {
  if (!link) return true;
  link->request_stop();
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (link->active()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

bool stop_p2p(P2pHandle handle, std::chrono::milliseconds wait) {
  bool ended = wait_for_end(handle.link(), wait);
  // A task still running is left to its stop signal; dropping the handle
  // (end of scope) marks the link stopped for everyone.
  if (!ended && handle.link()) handle.link()->set_active(false);
  return ended;
}

bool stop_terracotta(TerracottaHandle handle, std::chrono::milliseconds wait) {
  bool ended = wait_for_end(handle.link(), wait);
  if (!ended && handle.link()) handle.link()->set_active(false);
  return ended;
}

}  // namespace quendari::multiplayer
