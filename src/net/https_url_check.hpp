#pragma once
// A check of "https://" addresses by the rules browsers use to parse them, for
// callers that keep the text as typed and only need to know what it holds.
#include <optional>
#include <string>
#include <string_view>

namespace quendari::net {

struct HttpsUrlParts {
  bool has_credentials = false;  // a non-empty user name or password
  bool has_query = false;        // "?" present, even with nothing after it
  bool has_fragment = false;     // "#" present, even with nothing after it
};

// A download address as browsers read it. For https the serialised text has
// the scheme and host in lower case, no default port and "/" for an empty
// path; other schemes are only recognised as addresses and kept as written.
struct DownloadAddress {
  std::string scheme;  // lower case
  bool has_host = false;
  bool has_credentials = false;
  std::string serialized;
};

// Nothing when the text is no address at all.
std::optional<DownloadAddress> parse_download_address(std::string_view text);

// Nothing when the text, which must begin with "https://", is not a valid
// address (no host, a bad host, a bad port).
std::optional<HttpsUrlParts> check_https_url(std::string_view text);

}  // namespace quendari::net
