#include "accounts/auth_server_url.hpp"

#include <boost/url/parse.hpp>

#include "net/unicode_trim.hpp"

namespace quendari::accounts {
namespace {

constexpr std::size_t kMaxAddressBytes = 2048;

}  // namespace

Result<boost::urls::url> auth_server_url(std::string_view typed) {
  std::string text(net::trim_unicode_whitespace(typed));
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return fail(kAuthAddressUnparsable);
  boost::urls::url url(*parsed);
  const bool acceptable = text.size() <= kMaxAddressBytes && url.scheme_id() == boost::urls::scheme::https &&
                          url.has_authority() && !url.encoded_host().empty() && !url.has_userinfo() &&
                          !url.has_query() && !url.has_fragment();
  if (!acceptable) return fail(kAuthAddressRefused);
  // Without query and fragment the path ends the address, so the slash goes
  // last. (Setting the path on an empty one would write "/./" instead.)
  if (!url.encoded_path().ends_with('/')) {
    const std::string slashed = std::string(url.buffer()) + "/";
    auto with_slash = boost::urls::parse_uri(slashed);
    if (!with_slash) return fail(kAuthAddressUnparsable);
    url = boost::urls::url(*with_slash);
  }
  return url;
}

}  // namespace quendari::accounts
