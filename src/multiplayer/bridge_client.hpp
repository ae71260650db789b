#pragma once
// Requests to the companion mod's loopback service: no proxy, no redirect,
// no connect-to override, one time limit per request, JSON answers only.
#include <chrono>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "net/http_client.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kBridgeClientFailed = "无法创建本机模组连接";
inline constexpr const char* kBridgeUnreachable = "无法连接模组桥，请确认游戏仍在运行。";
inline constexpr const char* kBridgeLeftLoopback = "模组桥重定向离开了本机，已拒绝。";
inline constexpr const char* kBridgeInvalidJson = "模组桥返回了无效 JSON。";
inline constexpr const char* kBridgeRequestContext = "模组桥请求";

// A new client for one bridge request.
Result<net::Client> bridge_client();

// GET `url`, the whole exchange within `limit`; the answer's JSON value, its
// keys in the order the mod wrote them.
Result<nlohmann::ordered_json> bridge_get(const std::string& url, std::chrono::milliseconds limit);
// POST `body` as JSON to `url` within `limit`; the answer's JSON value.
Result<nlohmann::ordered_json> bridge_request(const std::string& url, const nlohmann::json& body,
                                      std::chrono::milliseconds limit);

}  // namespace quendari::multiplayer
