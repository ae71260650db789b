#pragma once
// The report of a server list ping, built from the server's status document.
// Every text in it is bounded, whatever the server sent.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "launch/server_address.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kDefaultServerTitle = "Minecraft 服务器";
inline constexpr const char* kStatusReportNote =
    "标题取自描述首行；玩家样本由服务器决定，不一定是完整名单。不支持禁用状态查询的服务器。未做 DNS SRV "
    "发现，非默认端口请明确填写。";

// The description as plain text: parts flattened in order, formatting codes
// ("§" and the character after it) removed.
std::string description_text(const nlohmann::json& answer);

// The first line of `text` that is not blank, or the default title.
std::string title_of(std::string_view text);

// The report, keys in ascending order. `address` is the text as the user typed it.
nlohmann::json status_report(std::string_view address, const launch::ServerAddress& server,
                             const nlohmann::json& answer, std::uint64_t latency_ms);

}  // namespace quendari::multiplayer
