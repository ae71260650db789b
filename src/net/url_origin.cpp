/*
 * Splits an absolute address into scheme, host and port, and turns those parts into an origin
 * string. origin_text builds on parse_address, and both consult default_port: one to decide
 * whether a host is required, the other to decide whether the port is written.
 */
#include "net/url_origin.hpp"

#include <algorithm>
#include <charconv>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <fmt/format.h>

#include "core/ascii_case.hpp"

namespace quendari::net {
namespace {

}  // namespace

// Compares exactly, so pass the scheme in lower case, as parse_address stores it.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<AddressParts> parse_address(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail("not an absolute address");
  const boost::urls::url_view& view = *parsed;
  AddressParts parts;
  parts.scheme = ascii_lower(view.scheme());
  if (view.has_authority()) {
    switch (view.host_type()) {
      case boost::urls::host_type::name:
        // Percent-escapes in a name are decoded, as browsers do, before comparing.
        if (!view.host().empty()) parts.host = ascii_lower(view.host());
        break;
      case boost::urls::host_type::ipv4:
      case boost::urls::host_type::ipv6:
      case boost::urls::host_type::ipvfuture:
        // IPv6 brackets stay, so a port can follow unambiguously, as in "[::1]:8080".
        parts.host = ascii_lower(std::string_view(view.encoded_host()));
        break;
      case boost::urls::host_type::none:
        break;
    }
    if (view.has_port() && !view.port().empty()) {
      std::string_view text = view.port();
      unsigned value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return fail("bad port");
      parts.port = static_cast<std::uint16_t>(value);
    }
  }
  if (default_port(parts.scheme) && !parts.host) return fail("missing host");
  return parts;
}

std::string origin_text(std::string_view url) {
  auto parts = parse_address(url);
  if (!parts) return "";
  auto standard = default_port(parts->scheme);
  if (!standard || !parts->host) return "null";
  if (!parts->port || *parts->port == *standard) return fmt::format("{}://{}", parts->scheme, *parts->host);
  return fmt::format("{}://{}:{}", parts->scheme, *parts->host, *parts->port);
}

}  // namespace quendari::net
