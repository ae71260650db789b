/*
 * Collects an authentication server's answer piece by piece up to a fixed limit, then parses it as
 * JSON.
 */
#include <nlohmann/json.hpp>

#include "accounts/auth_client.hpp"
#include "net/json_depth.hpp"

namespace quendari::accounts {

Result<nlohmann::json> read_auth_response(net::Transfer& transfer) {
  std::string body;
  for (;;) {
    auto piece = transfer.next();
    if (!piece) return fail("认证服务响应中断，请重试。");
    if (!*piece) break;
    // The body never grows past the limit, so this subtraction cannot wrap, whatever the size of
    // the next piece.
    if ((*piece)->size() > kAuthAnswerLimit - body.size()) return fail("认证服务响应过大。");
    body.append(**piece);
  }
  constexpr const char* kNotJson = "认证服务返回格式不正确，请检查 API 地址。";
  if (net::json_nesting_depth(body) > net::MAX_JSON_DEPTH) return fail(kNotJson);
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return fail(kNotJson);
  return value;
}

}  // namespace quendari::accounts
