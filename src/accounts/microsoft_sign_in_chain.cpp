/*
 * Turns a Microsoft token answer into a stored session and a saved account. Each step's token
 * feeds the next, from Xbox user token through XSTS to the game login and profile, and the first
 * failure ends the chain with its own text. Writing comes last, so a refused step leaves the
 * stored session and account list alone.
 */
#include <nlohmann/json.hpp>

#include "accounts/account_list.hpp"
#include "accounts/microsoft_account.hpp"
#include "accounts/microsoft_session.hpp"
#include "accounts/sign_in_steps.hpp"
#include "state/credentials.hpp"

namespace quendari::accounts {
namespace {

std::optional<std::string> string_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<std::string> microsoft_sign_in_chain(state::AppState& state, const nlohmann::json& token_answer,
                                            bool make_active) {
  auto microsoft_token = string_member(token_answer, "access_token");
  if (!microsoft_token) return fail("Microsoft 没有返回访问令牌");
  auto user_token = xbox_user_token(state, *microsoft_token);
  if (!user_token) return fail(user_token.error());
  auto xsts = xsts_token(state, *user_token);
  if (!xsts) return fail(xsts.error());
  auto login = game_services_login(state, *xsts);
  if (!login) return fail(login.error());
  auto profile = player_profile(state, login->access_token);
  if (!profile) return fail(profile.error());
  // The lifetime is the game token's, not the Microsoft token's: a login at 1000 with 86400
  // seconds expires at 87400.
  const std::uint64_t expires_at = unix_secs_from(state.clock->now()) + login->expires_in;

  {
    // The block releases the config lock before the credential and account are written.
    auto config = state.config.lock();
    if (!config) return fail(kAccountsUnreadable);
    // Replacing the one Microsoft account never counts against the limit.
    if ((*config)->accounts.size() >= kMaxAccounts && !has_microsoft_account(**config))
      return fail(kAccountLimitReached);
  }

  // A renewal may omit the refresh token; the stored one then stays in use.
  auto refresh_token = string_member(token_answer, "refresh_token");
  if (!refresh_token) {
    if (auto earlier = stored_session_value()) refresh_token = string_member(*earlier, "refresh_token");
  }
  if (!refresh_token) return fail("刷新令牌缺失，请重新授权");

  Q_TRY(state::write_credential(state::microsoft_session_entry,
                                session_text({login->access_token, expires_at, *refresh_token})));
  Q_TRY(save_microsoft_account(state, profile->name, profile->id, make_active));
  return login->access_token;
}

}  // namespace quendari::accounts
