/*
 * Exchanges an Xbox user token for an XSTS token and returns it with the user hash from the same
 * answer. Both values must be present as strings; the hash is checked first, so an answer lacking
 * both reports the missing account information.
 */
#include <nlohmann/json.hpp>

#include "accounts/microsoft_endpoints.hpp"
#include "accounts/service_step.hpp"
#include "accounts/sign_in_steps.hpp"

namespace quendari::accounts {
namespace {

// DisplayClaims → xui → [0] → uhs; any missing level counts as no hash.
const nlohmann::json* user_hash_of(const nlohmann::json& answer) {
  if (!answer.is_object()) return nullptr;
  auto claims = answer.find("DisplayClaims");
  if (claims == answer.end() || !claims->is_object()) return nullptr;
  auto xui = claims->find("xui");
  // An empty array has to be ruled out here, because front may not be called on it.
  if (xui == claims->end() || !xui->is_array() || xui->empty()) return nullptr;
  const auto& first = xui->front();
  if (!first.is_object()) return nullptr;
  auto uhs = first.find("uhs");
  if (uhs == first.end() || !uhs->is_string()) return nullptr;
  // The pointer refers into the answer, so it is valid only as long as the answer lives.
  return &*uhs;
}

}  // namespace

Result<XstsToken> xsts_token(const state::AppState& state, const std::string& user_token) {
  const nlohmann::json body = {
      {"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", nlohmann::json::array({user_token})}}},
      {"RelyingParty", kGameServicesRelyingParty},
      {"TokenType", "JWT"},
  };
  auto answer = run_service_step(state, json_post(kXstsUrl, body), "XSTS 连接失败", "Xbox 账户授权");
  if (!answer) return fail(answer.error());
  const nlohmann::json* hash = user_hash_of(*answer);
  if (!hash) return fail("Xbox 账户信息缺失");
  // A found hash already proves that the answer is an object, so find needs no further check.
  auto token = answer->find("Token");
  if (token == answer->end() || !token->is_string()) return fail("XSTS 令牌缺失");
  return XstsToken{hash->get<std::string>(), token->get<std::string>()};
}

}  // namespace quendari::accounts
