#pragma once
// Every request to the Modrinth API goes through here: one fixed root, the
// download allow-list before and after redirects, the catalogue's user agent,
// 15 seconds and 8 MiB at most.
#include <chrono>
#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "net/http_client.hpp"

namespace quendari::content {

inline constexpr std::string_view kModrinthApiRoot = "https://api.modrinth.com/v2";
inline constexpr std::string_view kModrinthUserAgent = "Tolvaren/0.6.22 (Minecraft launcher)";
inline constexpr std::chrono::milliseconds kModrinthRequestTimeout{15000};
inline constexpr std::size_t kModrinthMaxBody = 8 * 1024 * 1024;

// GET of root + path, or a POST of `body` as JSON when one is given. The
// client is the shared one; the request carries the catalogue's user agent.
Result<nlohmann::json> modrinth_request(const net::Client& client, std::string_view path,
                                        const nlohmann::json* body = nullptr);

// GET of an address that must begin with the API root.
Result<nlohmann::json> modrinth_get_url(const net::Client& client, std::string_view url);

}  // namespace quendari::content
