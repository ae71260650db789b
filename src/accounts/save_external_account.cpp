/*
 * Finishes an external sign-in once the user has picked a character. The pending login is taken
 * out of its map, the choice is checked against the profiles that login returned, and the server
 * is asked to bind the token unless it is bound already. Then the tokens go to the credential
 * store and the account record to the database, in that order. The second command merely drops a
 * pending login.
 */
#include <nlohmann/json.hpp>

#include "accounts/account_list.hpp"
#include "accounts/accounts_view.hpp"
#include "accounts/auth_client.hpp"
#include "accounts/command_args.hpp"
#include "accounts/external_account_commands.hpp"
#include "accounts/external_login.hpp"
#include "accounts/player_name.hpp"
#include "core/uuid.hpp"
#include "state/credentials.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;

constexpr const char* kLoginExpired = "登录状态已过期，请重新登录。";
constexpr std::size_t kMaxStoredTokenBytes = 8192;

// The entry leaves the map whatever happens next: a login id works once.
Result<PendingExternalLogin> take_pending(platform::AppHandle& app, const std::string& login_id) {
  auto map = lock_pending_external_logins(app);
  if (!map) return fail(map.error());
  auto node = (*map)->extract(login_id);
  if (node.empty()) return fail(kLoginExpired);
  return std::move(node.mapped());
}

// Which record the sign-in will write. is_new tells the caller whether a failed save has to take
// the credential back out.
struct AccountTarget {
  std::string id;
  bool is_new = false;
};

// Decides between updating and adding while holding the config lock, which is released on return;
// save_player_accounts takes it again for the write.
Result<AccountTarget> account_to_write(state::AppState& app, const PendingExternalLogin& entry, const std::string& uuid) {
  auto config = app.config.lock();
  if (!config) return fail(kAccountsUnreadable);
  auto match = find_external_account(**config, entry.api_root, entry.login_name, uuid);
  // A sign-in tied to an existing account must land on that same account. If target_id is "A" and
  // the lookup finds "B" or nothing, it stops here.
  if (entry.target_id && (!match || match->id != *entry.target_id)) return fail("原账号已变更，请重新添加。");
  if (match) return AccountTarget{match->id, false};
  // The limit applies to additions only, so an account already listed can be renewed even when the
  // list is full.
  if ((*config)->accounts.size() >= kMaxAccounts) return fail(kAccountLimitReached);
  return AccountTarget{new_uuid_v4(), true};
}

}  // namespace

Result<nlohmann::ordered_json> save_external_account(state::AppContext& ctx, const nlohmann::json& args) {
  auto& app = *ctx.state;
  // Held until the function returns, so it spans the network request and both writes.
  auto operation = app.operation_lock.lock();
  auto entry = take_pending(ctx.app, text_arg(args, "loginId"));
  if (!entry) return fail(entry.error());
  if (pending_login_expired(*entry, unix_secs_from(app.clock->now()))) return fail(kLoginExpired);
  const std::string chosen_id = text_arg(args, "profile");
  // Only ids from this login's own profiles are accepted, so the caller cannot name an arbitrary
  // character.
  auto chosen = std::find_if(entry->profiles.begin(), entry->profiles.end(),
                             [&](const AuthProfile& p) { return p.id == chosen_id; });
  if (chosen == entry->profiles.end()) return fail("请选择此次登录返回的角色");
  const json chosen_value = {{"id", chosen->id}, {"name", chosen->name}};

  json confirmed;
  if (entry->selected_profile == chosen->id) {
    // The token is already bound to this character.
    confirmed = {{"accessToken", entry->access_token},
                 {"clientToken", entry->client_token},
                 {"selectedProfile", chosen_value}};
  } else {
    // The token belongs to no character or to another one, so a refresh naming the chosen profile
    // asks the server for a token bound to it.
    auto client = auth_http_client(app, false);
    if (!client) return fail(client.error());
    auto answer = yggdrasil_post(*client, entry->api_root, "refresh",
                                 {{"accessToken", entry->access_token},
                                  {"clientToken", entry->client_token},
                                  {"selectedProfile", chosen_value},
                                  {"requestUser", true}});
    if (!answer) return fail(answer.error());
    confirmed = std::move(*answer);
  }

  // Both branches meet here: an already bound token reads back chosen_value, a refreshed one reads
  // what the server confirmed, and the same checks follow.
  const json profile = confirmed.is_object() && confirmed.contains("selectedProfile") ? confirmed["selectedProfile"]
                                                                                      : json();
  auto bound = profile_uuid(profile);
  if (!bound) return fail(bound.error());
  // The server may answer with another character; saving its token under the chosen id would mix
  // two identities.
  if (*bound != chosen->id) return fail("认证站返回了不同角色，账号未保存。");
  auto name = profile.find("name");
  if (name == profile.end() || !name->is_string() || !is_valid_player_name(name->get<std::string>()))
    return fail("角色名无效");

  // Settled before any credential is written, so a full list or a changed target leaves the store
  // untouched.
  auto target = account_to_write(app, *entry, chosen->id);
  if (!target) return fail(target.error());

  auto access = confirmed.find("accessToken");
  // An empty token is refused, and so is one above the limit: 8192 bytes pass, 8193 do not.
  if (access == confirmed.end() || !access->is_string() || access->get_ref<const std::string&>().empty() ||
      access->get_ref<const std::string&>().size() > kMaxStoredTokenBytes)
    return fail("认证令牌缺失");
  auto client_token = confirmed.find("clientToken");
  // A server may leave out clientToken; the one this login already used is then kept.
  const std::string client_text =
      client_token != confirmed.end() && client_token->is_string() ? client_token->get<std::string>() : entry->client_token;

  // The account id is part of the entry name, so each account's tokens have their own entry. They
  // are stored before the record, so a failure here leaves no record without tokens.
  const std::string entry_name = "external-account-" + target->id;
  Q_TRY(state::write_credential(entry_name, json{{"accessToken", access->get<std::string>()},
                                                 {"clientToken", client_text}}
                                                .dump()));
  // The name is the one just confirmed, which may differ from the name listed at login.
  const state::PlayerAccount account{target->id,      std::string(kKindExternal), name->get<std::string>(),
                                     chosen->id,      entry->api_root,            entry->server_name,
                                     entry->login_name};
  if (auto saved = save_player_accounts(app, account); !saved) {
    // A new account must not leave a token behind without its record.
    if (target->is_new) (void)state::delete_credential(entry_name);
    return fail("登录已完成，但账号记录保存失败：" + saved.error() + "。请重新登录。");
  }
  return accounts_view(app);
}

Result<nlohmann::ordered_json> cancel_external_login(state::AppContext& ctx, const nlohmann::json& args) {
  // Forgetting a sign-in that is not there, or behind a broken lock, is no error.
  if (auto map = lock_pending_external_logins(ctx.app)) (*map)->erase(text_arg(args, "loginId"));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quendari::accounts
