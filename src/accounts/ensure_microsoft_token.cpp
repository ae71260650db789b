/*
 * Returns a Minecraft access token for the stored Microsoft session. A token with enough time left
 * is returned as it is; otherwise the refresh token is exchanged at Microsoft and the answer goes
 * through the sign-in chain.
 */
#include <nlohmann/json.hpp>

#include "accounts/form_body.hpp"
#include "accounts/microsoft_account.hpp"
#include "accounts/microsoft_client_id.hpp"
#include "accounts/microsoft_endpoints.hpp"
#include "accounts/service_step.hpp"
#include "state/credentials.hpp"
#include "state/state_file.hpp"

namespace quendari::accounts {

Result<std::string> ensure_microsoft_token(state::AppState& state) {
  auto text = state::require_credential(state::microsoft_session_entry);
  if (!text) return fail(text.error());
  auto session = nlohmann::json::parse(*text, nullptr, false);
  // Parsing runs without exceptions, so broken text shows up as a discarded value.
  if (session.is_discarded()) return fail("账户凭据损坏，请重新登录");

  // Reused only while more than two minutes are left.
  const std::uint64_t now = unix_secs_from(state.clock->now());
  // Valid JSON of another type skips the reuse and ends at the missing refresh token below.
  if (session.is_object()) {
    auto expires = session.find("expires_at");
    // At second 1000 an expiry of 1121 is reused, while 1120 already leads to a refresh. A missing
    // or non-numeric expiry does too.
    if (expires != session.end() && expires->is_number_unsigned() && now + 120 < expires->get<std::uint64_t>()) {
      auto token = session.find("access_token");
      if (token == session.end() || !token->is_string()) return fail("账户令牌缺失");
      return token->get<std::string>();
    }
  }

  // Copied out within its own scope, so the configuration lock is free again before the network
  // request.
  std::string client_id;
  {
    auto config = state.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    client_id = effective_microsoft_client_id((*config)->settings);
  }
  auto refresh = session.is_object() ? session.find("refresh_token") : session.end();
  if (!session.is_object() || refresh == session.end() || !refresh->is_string()) return fail("刷新凭据缺失");
  const std::string refresh_token = refresh->get<std::string>();

  const auto body = form_body({{"client_id", client_id},
                               {"grant_type", "refresh_token"},
                               {"refresh_token", refresh_token},
                               {"scope", kMicrosoftScope}});
  auto answer = run_service_step(state, form_post(kTokenUrl, body), "账户刷新失败，请重新登录", "刷新 Microsoft 账户");
  if (!answer) return fail(answer.error());
  return microsoft_sign_in_chain(state, *answer, false);
}

}  // namespace quendari::accounts
