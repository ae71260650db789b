#pragma once
// Reading the parts of an absolute address that decide where a request goes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::net {

struct AddressParts {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // lower case; IPv6 in brackets
  std::optional<std::uint16_t> port;
};

// Parses an absolute address (with a scheme). Fails on anything else, on a
// port above 65535 and on an http(s) address without a host.
Result<AddressParts> parse_address(std::string_view url);

// The port a scheme uses when none is written (http, https, ws, wss, ftp).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The ASCII serialisation of the address's origin: "scheme://host" or
// "scheme://host:port" (port only when not the scheme's default), "null" for an
// opaque origin, "" for text that is no absolute address.
std::string origin_text(std::string_view url);

}  // namespace quendari::net
