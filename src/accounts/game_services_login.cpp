#include <nlohmann/json.hpp>

#include "accounts/microsoft_endpoints.hpp"
#include "accounts/service_step.hpp"
#include "accounts/sign_in_steps.hpp"

namespace quendari::accounts {

Result<GameLogin> game_services_login(const state::AppState& state, const XstsToken& xsts) {
  const nlohmann::json body = {{"identityToken", "XBL3.0 x=" + xsts.user_hash + ";" + xsts.token}};
  auto answer = run_service_step(state, json_post(kGameLoginUrl, body), "Minecraft 登录连接失败", "Minecraft 登录");
  if (!answer) return fail(answer.error());
  if (!answer->is_object()) return fail("Minecraft 令牌缺失");
  auto token = answer->find("access_token");
  if (token == answer->end() || !token->is_string()) return fail("Minecraft 令牌缺失");
  GameLogin login{token->get<std::string>(), 3600};
  if (auto expires = answer->find("expires_in"); expires != answer->end() && expires->is_number_unsigned())
    login.expires_in = expires->get<std::uint64_t>();
  return login;
}

}  // namespace quendari::accounts
