#pragma once
// A server address as the user types it ("host", "host:port", "[v6]:port",
// a bare IP literal) turned into a host and a port, 25565 by default.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::launch {

struct ServerAddress {
  std::string host;  // an IPv6 address without its brackets
  std::uint16_t port = 25565;
  bool operator==(const ServerAddress&) const = default;
};

inline constexpr std::uint16_t kDefaultServerPort = 25565;
inline constexpr const char* kServerAddressPrompt = "请填写 MC 服务器地址，例如 play.example.net:25565";

Result<ServerAddress> parse_server_address(std::string_view text);

}  // namespace quendari::launch
