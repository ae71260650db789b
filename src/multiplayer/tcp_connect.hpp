#pragma once
// A TCP connect with one limit over resolving the host and trying each of its
// addresses in turn. Runs on the network thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "multiplayer/link_scope.hpp"

namespace quendari::multiplayer {

struct ConnectOutcome {
  enum class Kind { connected, failed, timed_out };
  Kind kind = Kind::failed;
  std::shared_ptr<boost::asio::ip::tcp::socket> socket;  // open when connected
  boost::system::error_code error;                         // why it failed
};

// Aborting the scope ends the attempt as failed.
boost::asio::awaitable<ConnectOutcome> connect_with_timeout(std::string host, std::uint16_t port,
                                                            std::chrono::milliseconds limit, ScopePtr scope);

// Closes a socket, ignoring what closing says.
void close_quietly(boost::asio::ip::tcp::socket& socket);

}  // namespace quendari::multiplayer
