#pragma once
// The loopback listener of the local skin service: Boost.Asio on its own
// thread, at most 8 connections served at a time, one request each.
#include <chrono>
#include <cstdint>
#include <memory>

#include "accounts/local_skin_routes.hpp"
#include "core/result.hpp"

namespace quendari::accounts {

inline constexpr int kLocalSkinPermits = 8;
inline constexpr std::size_t kLocalSkinRequestBuffer = 16 * 1024;

class LocalSkinServer {
 public:
  // Binds 127.0.0.1 on a port the system picks.
  static Result<std::shared_ptr<LocalSkinServer>> bind_loopback(std::chrono::milliseconds read_limit);
  virtual ~LocalSkinServer() = default;

  virtual std::uint16_t port() const = 0;
  // Starts answering on the server's own thread.
  virtual void start(std::shared_ptr<const LocalSkinRoutes> routes) = 0;
  // Closes the listener before returning; connections being answered finish.
  virtual void stop() = 0;
};

}  // namespace quendari::accounts
