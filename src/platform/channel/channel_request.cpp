/*
 * Checks and takes apart the text of a request: host, origin, target, query and bearer token. The
 * functions keep no state, and the string views they return point into the caller's text, which
 * must outlive them.
 */
#include "platform/channel/channel_request.hpp"

#include <fmt/format.h>

namespace quendari::platform {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool channel_host_allowed(std::string_view host, std::uint16_t port) {
  // Host names are case-insensitive; the port must be spelled as we serve it.
  return iequals(host, fmt::format("127.0.0.1:{}", port)) || iequals(host, fmt::format("localhost:{}", port));
}

bool channel_origin_allowed(std::string_view origin, std::uint16_t port) {
  return iequals(origin, fmt::format("http://127.0.0.1:{}", port)) ||
         iequals(origin, fmt::format("http://localhost:{}", port));
}

// Decodes "%41b" to "Ab" (4 * 16 + 1 = 65). A plus sign stays a plus.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: in "%4" the second would be at index 2, past the end.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    // Refuses %00 as well, so an escape cannot put a null byte into the result.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The first matching key decides, compared undecoded: "a=1&token=x%20y" gives "x y" for token. A
// bare "token" gives an empty string; a malformed escape gives nullopt, like a missing key.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    if (eq == std::string_view::npos) return std::string();
    return percent_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

std::optional<std::string_view> bearer_token(std::string_view authorization) {
  constexpr std::string_view scheme = "bearer ";
  // The scheme includes its space, so "Bearer " alone is too short, while "bearer  abc " gives
  // "abc".
  if (authorization.size() <= scheme.size() || !iequals(authorization.substr(0, scheme.size()), scheme))
    return std::nullopt;
  auto rest = authorization.substr(scheme.size());
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  return rest;
}

RequestTarget split_target(std::string_view target) {
  // Only the first question mark splits: "/events?token=a?b" gives "/events" and "token=a?b".
  auto q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

}  // namespace quendari::platform
