#pragma once
// A check of "https://" addresses by the rules browsers use to parse them, for
// callers that keep the text as typed and only need to know what it holds.
#include <optional>
#include <string_view>

namespace quendari::net {

struct HttpsUrlParts {
  bool has_credentials = false;  // a non-empty user name or password
  bool has_query = false;        // "?" present, even with nothing after it
  bool has_fragment = false;     // "#" present, even with nothing after it
};

// Nothing when the text, which must begin with "https://", is not a valid
// address (no host, a bad host, a bad port).
std::optional<HttpsUrlParts> check_https_url(std::string_view text);

}  // namespace quendari::net
