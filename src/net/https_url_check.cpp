/*
 * Parses https addresses by hand and reduces them to a few facts or to a normal form. Both public
 * functions run preprocess first, then hand what follows "https:" to parse_https, which splits it
 * into user info, host, port and the rest. A bracketed host goes to ipv6_text, others to
 * domain_host, which decodes it, converts it to ASCII and reads a host with a numeric last part as
 * IPv4. A failed step comes back as an empty optional. The views between the helpers point into
 * the preprocessed string, so it must outlive them.
 */
#include "net/https_url_check.hpp"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <cctype>

#include <cstdint>
#include <string>
#include <vector>

#include "core/utf8.hpp"

namespace quendari::net {
namespace {

// Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would be
// trimmed like spaces.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string preprocess(std::string_view text) {
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  // Tabs and line breaks go from the middle too, so a scheme broken across two lines still matches
  // "https:".
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands; in a host,
    // is_forbidden_domain_char then refuses it. Decoding runs once, so "%2541" gives "%41" and not
    // "A".
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// Applied after decoding and conversion, so it catches delimiters that were hidden by an escape:
// "a%2Fb" arrives here as "a/b".
bool is_forbidden_domain_char(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c <= 0x20 || c == 0x7F) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(ch) != std::string_view::npos;
}

// Gives one part more than there are dots, empty parts included, so the result has at least one
// entry and callers may use back() unchecked. "1.2." gives "1", "2" and "".
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // The size checks keep a lone "0" decimal. "0x" with nothing after it skips the digit loop and
  // counts as 0.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int d = hex_value(c);
    // hex_value accepts digits of all three radixes, so the radix test does the real filtering:
    // "08" is octal and its 8 is refused.
    if (d < 0 || d >= radix) return std::nullopt;
    // value is at most 2^32 before this step, so the product with 16 stays far below 64 bits
    // however long the part is.
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // saturate: already too large
  }
  return value;
}

// Decides whether the host must be read as IPv4. One trailing dot is ignored, so "a.1." is judged
// by its "1".
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  // Digits alone are enough, even when they form no valid number: "09" counts here, and ipv4_text
  // then refuses the host instead of letting it pass as a name.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

// The dotted-decimal form of an IPv4 host, or nothing when it is none.
std::optional<std::string> ipv4_text(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t value = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) value += numbers[i] << (8 * (3 - i));
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 255) + "." +
         std::to_string((value >> 8) & 255) + "." + std::to_string(value & 255);
}

// Opened on the first call and kept for the life of the process. A failed opening is kept as well:
// the pointer stays null and domain_host then refuses each host.
const UIDNA* idna() {
  static const UIDNA* instance = [] {
    UErrorCode error = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &error);
    return U_FAILURE(error) ? nullptr : made;
  }();
  return instance;
}

// Browsers neither check hyphen positions nor DNS lengths.
constexpr std::uint32_t ignored_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// The host as browsers serialise it (lower-case ASCII, IPv4 in dotted
// decimal), or nothing when it is no valid host.
std::optional<std::string> domain_host(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  // Escapes must be resolved before the conversion, which maps case and non-ASCII letters:
  // "ex%41mple" has to reach it as "exAmple" to come out as "example".
  const std::string decoded = utf8_lossy(percent_decode(raw));
  const UIDNA* converter = idna();
  if (!converter) return std::nullopt;
  // If the result does not fit, ICU reports a buffer overflow as an error code and the host is
  // refused rather than cut short.
  std::string ascii(decoded.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = uidna_nameToASCII_UTF8(converter, decoded.data(), static_cast<int32_t>(decoded.size()),
                                          ascii.data(), static_cast<int32_t>(ascii.size()), &info, &error);
  // Two separate channels: error tells whether the call worked, info.errors what is wrong with the
  // name itself.
  if (U_FAILURE(error) || (info.errors & ~ignored_idna_errors) != 0) return std::nullopt;
  ascii.resize(static_cast<std::size_t>(length));
  // A non-empty host can still map to nothing, for instance a lone soft hyphen.
  if (ascii.empty()) return std::nullopt;
  for (char c : ascii)
    if (is_forbidden_domain_char(c)) return std::nullopt;
  if (ends_in_number(ascii)) return ipv4_text(ascii);
  return ascii;
}

// Goes to binary and back to get one spelling per address, so "0:0:0:0:0:0:0:1" becomes "[::1]".
// The copy supplies the terminating zero that inet_pton needs and a view lacks.
std::optional<std::string> ipv6_text(std::string_view inside) {
  in6_addr address;
  if (inet_pton(AF_INET6, std::string(inside).c_str(), &address) != 1) return std::nullopt;
  char text[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, &address, text, sizeof text)) return std::nullopt;
  return "[" + std::string(text) + "]";
}

// The port as a number (0 when empty is left to `given`), or nothing when it is no port.
struct Port {
  bool given = false;
  std::uint32_t value = 0;
};
std::optional<Port> port_number(std::string_view port) {
  Port out{!port.empty(), 0};
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    out.value = out.value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the value cannot pass 655359 and never overflows, while leading
    // zeros remain allowed.
    if (out.value > 65535) return std::nullopt;
  }
  return out;
}

// check_https_url returns only the parts; parse_download_address uses the text and the credentials
// flag.
struct ParsedHttps {
  HttpsUrlParts parts;
  std::string serialized;
};

// An address of the https scheme; `rest` follows "https:".
std::optional<ParsedHttps> parse_https(std::string_view rest) {
  // Special schemes take any run of slashes and backslashes before the authority.
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const auto authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  // Keeps its leading delimiter, which later tells path, query and fragment apart.
  std::string_view after = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  ParsedHttps parsed;
  HttpsUrlParts& parts = parsed.parts;
  std::string userinfo;
  // The last "@" ends the user info, so in "a@b@host" the host is "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    const auto given = authority.substr(0, at);
    const auto colon = given.find(':');
    const bool has_user = !given.substr(0, colon).empty();
    const bool has_password = colon != std::string_view::npos && colon + 1 < given.size();
    parts.has_credentials = has_user || has_password;
    // A password that is empty loses its colon ("user:@" becomes "user@"), and a bare ":@" or "@"
    // disappears altogether.
    if (parts.has_credentials) userinfo = std::string(has_password ? given : given.substr(0, colon)) + "@";
    authority.remove_prefix(at + 1);
  }
  // Must come before front() below, which needs at least one character; user info with no host
  // after it ends here.
  if (authority.empty()) return std::nullopt;

  std::string_view raw_host, port;
  std::optional<std::string> host;
  // IPv6 text contains colons itself, so the port is looked for only behind the closing bracket.
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    raw_host = authority.substr(0, close + 1);
    auto tail = authority.substr(close + 1);
    if (!tail.empty() && tail.front() != ':') return std::nullopt;
    if (!tail.empty()) port = tail.substr(1);
    host = ipv6_text(raw_host.substr(1, raw_host.size() - 2));
  } else {
    // Splits at the first colon; in "a:1:2" the port text is "1:2", which port_number refuses.
    auto colon = authority.find(':');
    raw_host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    host = domain_host(raw_host);
  }
  if (!host) return std::nullopt;
  auto port_value = port_number(port);
  if (!port_value) return std::nullopt;

  const auto hash = after.find('#');
  parts.has_fragment = hash != std::string_view::npos;
  // Only the text before "#" is searched, because a "?" inside a fragment starts no query.
  parts.has_query = after.substr(0, hash).find('?') != std::string_view::npos;

  std::string path(after.substr(0, std::min(after.find_first_of("?#"), after.size())));
  // Backslashes turn into slashes in the path only; query and fragment are appended unchanged
  // below.
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) path = "/";
  parsed.serialized = "https://" + userinfo + *host;
  // Compares the number and not its text, so ":0443" is dropped as the default port too.
  if (port_value->given && port_value->value != 443) parsed.serialized += ":" + std::to_string(port_value->value);
  parsed.serialized += path;
  parsed.serialized += after.substr(std::min(after.find_first_of("?#"), after.size()));
  return parsed;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<HttpsUrlParts> check_https_url(std::string_view text) {
  const std::string input = preprocess(text);
  // The scheme is matched in lower case only, unlike in parse_download_address. Slashes are left
  // to parse_https, which accepts any number of them, even none.
  if (std::string_view(input).substr(0, 6) != "https:") return std::nullopt;
  auto parsed = parse_https(std::string_view(input).substr(6));
  if (!parsed) return std::nullopt;
  return parsed->parts;
}

std::optional<DownloadAddress> parse_download_address(std::string_view text) {
  const std::string input = preprocess(text);
  const std::string_view view(input);
  if (ascii_iequal(view.substr(0, 6), "https:")) {
    auto parsed = parse_https(view.substr(6));
    if (!parsed) return std::nullopt;
    // The host flag can be a constant because parse_https gives no result without a host.
    return DownloadAddress{"https", true, parsed->parts.has_credentials, std::move(parsed->serialized)};
  }
  // Other schemes only need to be told apart from text that is no address.
  auto parsed = boost::urls::parse_uri(view);
  if (!parsed) return std::nullopt;
  std::string scheme(parsed->scheme());
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return DownloadAddress{scheme, parsed->has_authority() && !parsed->encoded_host().empty(), parsed->has_userinfo(),
                         input};
}

}  // namespace quendari::net
