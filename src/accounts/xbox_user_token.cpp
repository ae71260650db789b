/*
 * Exchanges a Microsoft access token for an Xbox user token by posting it as JSON and taking the
 * "Token" string from the answer. A failed service step passes its own error on.
 */
#include <nlohmann/json.hpp>

#include "accounts/microsoft_endpoints.hpp"
#include "accounts/service_step.hpp"
#include "accounts/sign_in_steps.hpp"

namespace quendari::accounts {

Result<std::string> xbox_user_token(const state::AppState& state, const std::string& microsoft_access_token) {
  const nlohmann::json body = {
      {"Properties", {{"AuthMethod", "RPS"}, {"SiteName", kXboxSiteName}, {"RpsTicket", "d=" + microsoft_access_token}}},
      {"RelyingParty", kXboxRelyingParty},
      {"TokenType", "JWT"},
  };
  auto answer = run_service_step(state, json_post(kXboxUserTokenUrl, body), "Xbox 连接失败", "Xbox 登录");
  if (!answer) return fail(answer.error());
  auto token = answer->is_object() ? answer->find("Token") : answer->end();
  // The string check comes before get, which would throw on another JSON type.
  if (!answer->is_object() || token == answer->end() || !token->is_string()) return fail("Xbox 令牌缺失");
  return token->get<std::string>();
}

}  // namespace quendari::accounts
