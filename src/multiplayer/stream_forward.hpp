#pragma once
// The game's bytes between two TCP connections, unchanged: no parsing, no
// framing, one buffer per direction. The end of one side's stream shuts the
// other side's sending half and the opposite direction goes on; the first
// error ends both. Both connections are closed when it returns.
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace quendari::multiplayer {

inline constexpr std::size_t kForwardBuffer = 16384;

boost::asio::awaitable<void> forward_streams(std::shared_ptr<boost::asio::ip::tcp::socket> a,
                                             std::shared_ptr<boost::asio::ip::tcp::socket> b);

}  // namespace quendari::multiplayer
