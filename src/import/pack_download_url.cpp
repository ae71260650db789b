/*
 * Decides whether an address may be fetched for a pack and returns the trimmed text to request.
 * The raw text is screened first for forms that parsers may read differently, then libcurl splits
 * it, and the parts are held to the scheme, credentials, port and host rules. An address that
 * cannot be read and one that breaks those rules get different errors.
 */
#include "import/pack_download_url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "net/trusted_pack_hosts.hpp"

namespace quendari::import {
namespace {

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

struct UrlHandle {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// A part of the parsed address; nothing when it is absent.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  // With no flags, a port the address does not spell out counts as absent and is not filled in
  // with the default.
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// What another reader could take for a different address than curl does.
bool ambiguous(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '\\') return true;
  }
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return true;
  const auto rest = text.substr(scheme_end + 3);
  // The authority ends at the first slash, question mark or hash, so a percent sign in the path
  // stays allowed while cdn.modrinth%2ecom is refused.
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  return authority.find('%') != std::string_view::npos;
}

}  // namespace

Result<std::string> check_pack_download_url(std::string_view address) {
  while (!address.empty() && is_c0_or_space(address.front())) address.remove_prefix(1);
  while (!address.empty() && is_c0_or_space(address.back())) address.remove_suffix(1);
  if (address.empty() || ambiguous(address)) return fail(kBadPackUrl);
  std::string text(address);
  std::unique_ptr<CURLU, UrlHandle> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return fail(kBadPackUrl);
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!host) return fail(kBadPackUrl);
  for (char& c : *host) {
    if (static_cast<unsigned char>(c) >= 0x80) return fail(kBadPackUrl);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto user = url_part(url.get(), CURLUPART_USER);
  auto password = url_part(url.get(), CURLUPART_PASSWORD);
  auto port = url_part(url.get(), CURLUPART_PORT);
  // Hosts must match whole: sub.cdn.modrinth.com is not covered by cdn.modrinth.com. No port at
  // all passes, as https then uses 443.
  const bool trusted = scheme == "https" && (!user || user->empty()) && (!password || password->empty()) &&
                       (!port || *port == "443") &&
                       std::ranges::find(net::TRUSTED_PACK_HOSTS, *host) != net::TRUSTED_PACK_HOSTS.end();
  if (!trusted) return fail(kUntrustedPackUrl);
  return text;
}

}  // namespace quendari::import
