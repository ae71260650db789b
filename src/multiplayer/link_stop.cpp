#include "multiplayer/link_stop.hpp"

namespace quendari::multiplayer {
namespace {

template <class Handle>
bool stop_and_wait(Handle& handle, std::chrono::milliseconds wait) {
  handle.request_stop();
  if (handle.task().wait_finished(wait)) return true;
  handle.task().abort();
  return false;
}

}  // namespace

bool stop_p2p(P2pHandle handle, std::chrono::milliseconds wait) { return stop_and_wait(handle, wait); }

bool stop_terracotta(TerracottaHandle handle, std::chrono::milliseconds wait) {
  if (stop_and_wait(handle, wait)) return true;
  // The abort is seen once the request under way returns (its own limit bounds that).
  handle.task().wait_finished(std::chrono::minutes(1));
  return false;
}

}  // namespace quendari::multiplayer
