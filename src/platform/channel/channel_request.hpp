#pragma once
// The small parsing and checks the headless command channel applies to every
// request before anything runs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendari::platform {

// Only the channel's own loopback names pass, which keeps a web page that
// rebinds its host name to 127.0.0.1 out.
bool channel_host_allowed(std::string_view host, std::uint16_t port);
// An Origin header, when sent, must be the channel's own origin.
bool channel_origin_allowed(std::string_view origin, std::uint16_t port);

// Decodes %XX escapes; nothing when an escape is malformed or decodes to NUL.
std::optional<std::string> percent_decode(std::string_view text);
// The decoded value of `key` in a query string such as "a=1&token=x".
std::optional<std::string> query_value(std::string_view query, std::string_view key);
// The credentials of an "Authorization: Bearer <token>" header.
std::optional<std::string_view> bearer_token(std::string_view authorization);

struct RequestTarget {
  std::string_view path;
  std::string_view query;
};
RequestTarget split_target(std::string_view target);

}  // namespace quendari::platform
