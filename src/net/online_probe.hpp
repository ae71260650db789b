#pragma once
// Whether the machine is online, asked before every networked command.
#include <array>
#include <chrono>
#include <string_view>

#include "net/http_client.hpp"

namespace quendari::net {

inline constexpr const char* OFFLINE_MESSAGE = "当前离线。只可启动或管理已有实例；连接网络后重试。";

// Two public home pages: one reachable from mainland China, one international.
inline constexpr std::array<std::string_view, 2> PROBE_SITES = {
    "https://www.baidu.com/",
    "https://www.cloudflare.com/",
};

// Asks both sites at once (HEAD, each limited to `limit`); true on the first
// answer from 200 to 399, the other request then being abandoned.
bool probe_online(const Client& client, std::chrono::milliseconds limit = std::chrono::milliseconds(4000));

}  // namespace quendari::net
