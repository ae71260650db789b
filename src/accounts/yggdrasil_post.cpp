/*
 * Posts a JSON body to one endpoint below an authentication server's root address and turns the
 * status into either parsed JSON or a message for the user. A redirect status is reported as an
 * error, asking for the final address.
 */
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include "accounts/auth_client.hpp"
#include "accounts/auth_server_url.hpp"
#include "net/http_status.hpp"

namespace quendari::accounts {

Result<nlohmann::json> yggdrasil_post(const net::Client& client, std::string_view server, std::string_view endpoint,
                                      const nlohmann::json& body) {
  auto root = auth_server_url(server);
  if (!root) return fail(root.error());
  // Without a leading slash the path is resolved against the root's own: "/api/" gives
  // "/api/authserver/validate", whereas a root ending in "/api" would lose that last segment.
  const std::string relative = "authserver/" + std::string(endpoint);
  auto reference = boost::urls::parse_relative_ref(relative);
  if (!reference) return fail("认证地址无效");
  boost::urls::url target;
  if (!boost::urls::resolve(*root, *reference, target)) return fail("认证地址无效");

  net::Request request{"POST", std::string(target.buffer()), {}, body.dump()};
  request.header("Content-Type", "application/json").header("Accept", "application/json");
  auto transfer = open_https(client, request);
  if (!transfer) return fail("无法连接外置认证服务，请检查网络和认证地址。");
  const int status = transfer->head().status;
  // "validate" answers a valid token with 204 and nothing else.
  if (status == 204) return nlohmann::json::object();
  // The 204 case must be handled before this range, which includes it, since there is no body to
  // read.
  if (status >= 200 && status <= 299) return read_auth_response(*transfer);
  if (status >= 300 && status <= 399) return fail("认证接口发生跳转，请填写最终的 HTTPS API 地址后重试。");
  if (status == 401 || status == 403) return fail("登录凭据无效或已过期，请检查账号和密码后重新登录。");
  if (status == 429) return fail("登录尝试过于频繁，请稍后重试。");
  return fail(net::http_status_message("外置登录", static_cast<std::uint16_t>(status)));
}

}  // namespace quendari::accounts
