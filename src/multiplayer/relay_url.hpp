#pragma once
// Which relay addresses a connection may go to: "wss://" anywhere, plain
// "ws://" only to this machine.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kRelayUrlMalformed = "中继地址格式无效";
inline constexpr const char* kRelayUrlNotSecure = "中继必须使用 wss:// HTTPS 地址";

// The address unchanged, or why it is refused.
Result<std::string> check_relay_url(std::string_view url);

}  // namespace quendari::multiplayer
