/*
 * Finds the API root of an external authentication service from the address the user typed. The
 * first answer may name another location in a header; if so, that address is fetched for the
 * metadata, otherwise the first answer is the metadata. Each address, typed, redirected or
 * announced, passes through auth_server_url before it is used further. The metadata must hold a
 * public key, and it is written to the cache before the service is returned.
 */
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "accounts/auth_client.hpp"
#include "accounts/auth_discovery.hpp"
#include "accounts/auth_server_url.hpp"
#include "net/http_status.hpp"
#include "state/file_safety.hpp"

namespace quendari::accounts {
namespace {

constexpr const char* kLocationHeader = "x-authlib-injector-api-location";
constexpr const char* kBadLocation = "认证地址指示无效";
constexpr const char* kNotYggdrasil =
    "这个地址未返回 Yggdrasil 服务信息，请填写皮肤站提供的外置登录 API 地址。";

// Visible ASCII and tab only: anything else in the header is not an address.
bool is_plain_header_text(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

// Where the server says its API lives, resolved against the base.
Result<std::string> api_location(const boost::urls::url& base, const std::string& value) {
  if (!is_plain_header_text(value)) return fail(kBadLocation);
  auto reference = boost::urls::parse_uri_reference(value);
  if (!reference) return fail(kBadLocation);
  boost::urls::url resolved;
  if (!boost::urls::resolve(base, *reference, resolved)) return fail(kBadLocation);
  // An absolute value can point to another host, so the result has to meet the same rules as a
  // typed address.
  auto candidate = auth_server_url(resolved.buffer());
  if (!candidate) return fail(candidate.error());
  return std::string(candidate->buffer());
}

// The words PUBLIC KEY stand in the header line of a PEM key; without them the address is taken
// for something other than a Yggdrasil service.
bool has_pem_key(const nlohmann::json& metadata) {
  if (!metadata.is_object()) return false;
  auto key = metadata.find("signaturePublickey");
  return key != metadata.end() && key->is_string() && key->get<std::string>().find("PUBLIC KEY") != std::string::npos;
}

}  // namespace

Result<AuthService> discover_auth_service(const state::AppState& state, std::string_view server) {
  auto client = auth_http_client(state, true);
  if (!client) return fail(client.error());
  auto typed = auth_server_url(server);
  if (!typed) return fail(typed.error());

  auto first = open_https(*client, net::Request::get(std::string(typed->buffer())));
  if (!first) return fail("无法读取认证服务，请检查 HTTPS API 地址。");
  if (first->head().status >= 400)
    return fail(net::http_status_message("读取认证服务", static_cast<std::uint16_t>(first->head().status)));
  // Taken after redirects, so a relative location is resolved against the address that really
  // answered.
  auto base = auth_server_url(first->head().final_url);
  if (!base) return fail(base.error());
  const std::string base_text(base->buffer());

  std::string candidate = base_text;
  if (auto location = first->head().header(kLocationHeader)) {
    auto found = api_location(*base, *location);
    if (!found) return fail(found.error());
    candidate = *found;
  }

  std::optional<net::Transfer> metadata_answer;
  // Both texts went through auth_server_url, so equal addresses compare equal and the open answer
  // is read without a second request.
  if (candidate == base_text) {
    metadata_answer = std::move(*first);
  } else {
    first = std::unexpected(net::HttpError{net::HttpErrorKind::cancelled, {}});  // dropped unread
    auto second = open_https(*client, net::Request::get(candidate));
    if (!second) return fail("无法读取认证服务元数据");
    if (second->head().status >= 400) return fail("认证服务元数据不可用");
    metadata_answer = std::move(*second);
  }

  // The second request may be redirected as well, so the root comes from the metadata answer and
  // not from candidate.
  auto root = auth_server_url(metadata_answer->head().final_url);
  if (!root) return fail(root.error());
  auto metadata = read_auth_response(*metadata_answer);
  if (!metadata) return fail(metadata.error());
  if (!has_pem_key(*metadata)) return fail(kNotYggdrasil);

  AuthService service{std::string(root->buffer()), std::move(*metadata)};
  // The cache path depends on the final root, and a failed write fails the whole discovery.
  Q_TRY(state::write_file_atomically(auth_server_cache_path(state.data_dir, service.api_root),
                                     service.metadata.dump()));
  return service;
}

}  // namespace quendari::accounts
