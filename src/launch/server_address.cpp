#include "launch/server_address.hpp"

#include <arpa/inet.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <optional>

#include "core/unicode_trim.hpp"

namespace quendari::launch {

namespace {

constexpr const char* kBadFormat = "服务器地址格式不正确";

// Control characters (C0, DEL, C1), Unicode white space and the characters
// that would turn the text into a path, a query or user information.
bool has_refused_character(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;  // not UTF-8: percent-encoded later like any other byte
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    if (u_isUWhiteSpace(c)) return true;
    if (c == '/' || c == '\\' || c == '@' || c == '?' || c == '#') return true;
  }
  return false;
}

// The canonical text of an IP literal, when the whole text is one.
std::optional<std::string> ip_literal(const std::string& text) {
  std::array<unsigned char, 16> raw{};
  std::array<char, INET6_ADDRSTRLEN> out{};
  if (inet_pton(AF_INET, text.c_str(), raw.data()) == 1) {
    if (inet_ntop(AF_INET, raw.data(), out.data(), out.size())) return std::string(out.data());
  }
  if (inet_pton(AF_INET6, text.c_str(), raw.data()) == 1) {
    if (inet_ntop(AF_INET6, raw.data(), out.data(), out.size())) return std::string(out.data());
  }
  return std::nullopt;
}

// Code points the URL standard forbids in an opaque host (besides those the
// earlier refusals already removed) and "%" not starting an escape is kept.
bool forbidden_host_code_point(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// An opaque host: kept as written, bytes outside printable ASCII percent-encoded
// (the C0 control set of the URL standard).
Result<std::string> opaque_host(std::string_view host) {
  std::string out;
  for (char c : host) {
    const auto b = static_cast<unsigned char>(c);
    if (forbidden_host_code_point(c)) return fail(kBadFormat);
    if (b < 0x20 || b >= 0x7F) {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// An IPv6 literal between brackets, in its canonical text.
Result<std::string> bracketed_ipv6(std::string_view inside) {
  std::array<unsigned char, 16> raw{};
  std::array<char, INET6_ADDRSTRLEN> out{};
  const std::string text(inside);
  if (inet_pton(AF_INET6, text.c_str(), raw.data()) != 1) return fail(kBadFormat);
  if (!inet_ntop(AF_INET6, raw.data(), out.data(), out.size())) return fail(kBadFormat);
  return std::string(out.data());
}

// The URL standard's port: ASCII digits only, at most 65535; empty is none.
Result<std::optional<std::uint32_t>> url_port(std::string_view text) {
  if (text.empty()) return std::optional<std::uint32_t>();
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fail(kBadFormat);
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return fail(kBadFormat);
  }
  return std::optional<std::uint32_t>(value);
}

}  // namespace

Result<ServerAddress> parse_server_address(std::string_view input) {
  const std::string_view text = trim_unicode_whitespace(input);
  if (text.empty() || text.size() > 300 || has_refused_character(text)) return fail(kServerAddressPrompt);

  const std::string whole(text);
  if (auto ip = ip_literal(whole)) return ServerAddress{*ip, kDefaultServerPort};

  // What is left after the refusals above is "host" or "host:port" (the host
  // an IPv6 literal in brackets), read as the authority of a non-special URL.
  std::string host;
  std::string_view port_text;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return fail(kBadFormat);
    auto v6 = bracketed_ipv6(text.substr(1, close - 1));
    if (!v6) return fail(v6.error());
    host = *v6;
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return fail(kBadFormat);
      port_text = rest.substr(1);
    }
  } else {
    const auto colon = text.find(':');
    std::string_view host_text = text;
    if (colon != std::string_view::npos) {
      host_text = text.substr(0, colon);
      port_text = text.substr(colon + 1);
      // The URL parser refuses a port with no host before it.
      if (host_text.empty()) return fail(kBadFormat);
    }
    auto encoded = opaque_host(host_text);
    if (!encoded) return fail(encoded.error());
    host = std::move(*encoded);
  }
  auto port = url_port(port_text);
  if (!port) return fail(port.error());
  if (host.empty()) return fail("服务器地址缺少主机名");
  if (host.size() > 253) return fail("服务器主机名无效");
  const std::uint32_t chosen = port->value_or(kDefaultServerPort);
  if (chosen == 0) return fail("服务器端口须在 1–65535 之间。");
  return ServerAddress{host, static_cast<std::uint16_t>(chosen)};
}

}  // namespace quendari::launch
