#pragma once
// The stop channel of a p2p task seen from the network thread: the channel is
// the runtime's thread-based watch, so the task looks at it every 100 ms.
#include <chrono>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "multiplayer/link_scope.hpp"
#include "platform/runtime/channels.hpp"

namespace quendari::multiplayer {

inline constexpr std::chrono::milliseconds kStopPoll{100};

// Calls `on_stop` once the channel holds true or its sender is gone; ends
// quietly when `finished` answers true or the scope is aborted first.
boost::asio::awaitable<void> poll_stop_signal(runtime::WatchReceiver stop, ScopePtr scope,
                                              std::function<bool()> finished, std::function<void()> on_stop);

}  // namespace quendari::multiplayer
