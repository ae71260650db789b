/*
 * Settles the identity a launch plays with and writes it into the shared LaunchContext. The stored
 * account and a placeholder token come first; online, a Microsoft or external account then gets a
 * usable token, after which its name is reread because a refresh may have saved a new one. An
 * external account also gets agent arguments, online or offline. The local skin service starts
 * last, as it takes the settled name and UUID. A failed step returns its message and leaves the
 * context partly filled.
 */
#include "launch/launch_identity.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "accounts/account_list.hpp"
#include "accounts/auth_agent.hpp"
#include "accounts/auth_client.hpp"
#include "accounts/auth_discovery.hpp"
#include "accounts/auth_profiles.hpp"
#include "accounts/microsoft_account.hpp"
#include "core/offline_uuid.hpp"
#include "accounts/player_name.hpp"
#include "core/base64.hpp"
#include "state/app_state.hpp"
#include "state/credentials.hpp"
#include "state/state_commit.hpp"

namespace quendari::launch {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uintmax_t kAuthCacheLimit = 1'048'576;
constexpr std::size_t kAccessTokenLimit = 8192;

// The account as it stands now: a sign-in may have renamed it meanwhile.
Result<std::optional<state::PlayerAccount>> reread_account(state::AppState& state, const std::string& id) {
  auto config = state.config.lock();
  if (!config) return fail(accounts::kAccountsUnreadable);
  for (const auto& account : (*config)->accounts)
    if (account.id == id) return account;
  // An account that is gone is no error here: the Microsoft path ends the launch on it, the
  // external path keeps the name it already had.
  return std::optional<state::PlayerAccount>{};
}

Status microsoft_identity(state::AppState& state, LaunchContext& ctx) {
  // Comes before the reread because a renewal may rewrite the account's name and UUID; the other
  // order would play under the old ones.
  auto token = accounts::ensure_microsoft_token(state);
  if (!token) return fail(token.error());
  ctx.auth_access_token = *token;
  auto account = reread_account(state, ctx.account.id);
  if (!account) return fail(account.error());
  if (!*account) return fail("账号已被移除");
  ctx.auth_player_name = (*account)->name;
  ctx.auth_uuid = (*account)->uuid;
  return ok();
}

// find on a JSON value that is not an object gives end(), so a null profile yields null here
// instead of throwing.
json member_or_null(const json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? json(nullptr) : *it;
}

Result<std::string> refreshed_external_token(state::AppState& state, const net::Client& client,
                                             const LaunchContext& ctx, const json& stored) {
  const json body = {{"accessToken", member_or_null(stored, "accessToken")},
                     {"clientToken", member_or_null(stored, "clientToken")},
                     {"requestUser", true}};
  auto answer = accounts::yggdrasil_post(client, ctx.account.server_url, "refresh", body);
  if (!answer) return fail(answer.error());
  const json& response = answer->is_object() ? *answer : json::object();
  const json profile = member_or_null(response, "selectedProfile");
  auto uuid = accounts::profile_uuid(profile);
  if (!uuid) return fail(uuid.error());
  // Checked before anything is saved, so a refresh that answers for another role leaves the stored
  // credential and the name as they were.
  if (*uuid != ctx.account.uuid) return fail("外置账号角色已变更，请重新登录；此次没有切换角色。");
  const json token = member_or_null(response, "accessToken");
  if (!token.is_string() || token.get_ref<const std::string&>().empty() ||
      token.get_ref<const std::string&>().size() > kAccessTokenLimit)
    return fail("认证令牌缺失");
  // A server may leave out clientToken; the stored one is then carried over so that the next
  // refresh can still send it.
  const json client_token =
      response.contains("clientToken") ? response["clientToken"] : member_or_null(stored, "clientToken");
  const json credential = {{"accessToken", token}, {"clientToken", client_token}};
  // Saved before the name is checked: a refresh usually ends the old token, so failing on a bad
  // name first would lose the only working credential.
  Q_TRY(state::write_credential(accounts::credential_entry_of(ctx.account), credential.dump()));

  const json name = member_or_null(profile, "name");
  if (!name.is_string() || !accounts::is_valid_player_name(name.get_ref<const std::string&>()))
    return fail("角色名无效");
  Q_TRY(save_refreshed_account_name(state, ctx.account.id, name.get<std::string>()));
  return token.get<std::string>();
}

Status external_identity(state::AppState& state, LaunchContext& ctx) {
  auto secret = state::require_credential(accounts::credential_entry_of(ctx.account));
  if (!secret) return fail("外置登录凭据不可用，请在「玩家账号」中重新登录。");
  const json stored = json::parse(*secret, nullptr, false);
  if (stored.is_discarded() || !stored.is_object()) return fail("外置登录凭据损坏，请重新登录。");
  auto client = accounts::auth_http_client(state, false);
  if (!client) return fail(client.error());

  // A failed validate of whatever kind, a network error included, leads to the refresh, whose
  // error is the one reported if it fails too.
  if (accounts::yggdrasil_post(*client, ctx.account.server_url, "validate", stored)) {
    const json token = member_or_null(stored, "accessToken");
    if (!token.is_string()) return fail("外置登录凭据不完整");
    ctx.auth_access_token = token.get<std::string>();
  } else {
    auto token = refreshed_external_token(state, *client, ctx, stored);
    if (!token) return fail(token.error());
    ctx.auth_access_token = *token;
  }
  auto account = reread_account(state, ctx.account.id);
  if (!account) return fail(account.error());
  if (*account) ctx.auth_player_name = (*account)->name;
  return ok();
}

Result<json> cached_auth_metadata(const state::AppState& state, const std::string& server_url) {
  const fs::path cache = accounts::auth_server_cache_path(state.data_dir, server_url);
  std::error_code ec;
  const auto size = fs::file_size(cache, ec);
  if (ec) return fail("认证服务信息尚未缓存，请联网登录一次后再离线启动。");
  if (size > kAuthCacheLimit) return fail("认证服务缓存无效，请重新登录。");
  std::ifstream in(cache, std::ios::binary);
  if (!in) return fail("认证服务信息尚未缓存，请联网登录一次后再离线启动。");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  auto metadata = json::parse(text, nullptr, false);
  if (metadata.is_discarded()) return fail("认证服务缓存无效，请重新登录。");
  return metadata;
}

Status external_agent(state::AppState& state, LaunchContext& ctx) {
  auto jar = accounts::ensure_auth_agent(state, ctx.online);
  if (!jar) return fail(jar.error());
  json metadata;
  if (ctx.online) {
    auto service = accounts::discover_auth_service(state, ctx.account.server_url);
    if (!service) return fail(service.error());
    // The agent argument carries the saved address, so a service that now names another root is
    // refused rather than followed.
    if (service->api_root != ctx.account.server_url)
      return fail("认证服务 API 地址发生变化，请在「玩家账号」中重新添加账号。");
    metadata = std::move(service->metadata);
  } else {
    auto cached = cached_auth_metadata(state, ctx.account.server_url);
    if (!cached) return fail(cached.error());
    metadata = std::move(*cached);
  }
  ctx.agent_args = {"-javaagent:" + jar->string() + "=" + ctx.account.server_url,
                    "-Dauthlibinjector.yggdrasil.prefetched=" + base64_encode(metadata.dump()),
                    "-Dauthlibinjector.side=client"};
  return ok();
}

}  // namespace

Status settle_account(state::AppState& state, LaunchContext& ctx) {
  // These values stand when no branch below replaces them, as for a Microsoft account offline,
  // which plays with token "0" and type "legacy". Agent arguments are cleared so that settling the
  // same context again does not keep old ones.
  ctx.auth_player_name = ctx.account.name;
  ctx.auth_uuid = ctx.account.uuid;
  ctx.auth_access_token = "0";
  ctx.user_type = "legacy";
  ctx.agent_args.clear();

  const bool offline_account = ctx.account.kind == accounts::kKindOffline;
  if (ctx.account.kind == accounts::kKindMicrosoft && ctx.online) {
    Q_TRY(microsoft_identity(state, ctx));
    ctx.user_type = "msa";
  } else if (ctx.account.kind == accounts::kKindExternal && ctx.online) {
    Q_TRY(external_identity(state, ctx));
    ctx.user_type = "mojang";
  } else if (offline_account) {
    ctx.auth_uuid = offline_uuid(ctx.auth_player_name);
  }
  // Outside the chain above, because an external account needs its agent offline too.
  if (ctx.account.kind == accounts::kKindExternal) Q_TRY(external_agent(state, ctx));

  auto skin = accounts::start_local_skin_service(state, ctx.auth_player_name, ctx.auth_uuid, ctx.online,
                                                 offline_account);
  if (!skin) return fail(skin.error());
  ctx.skin_service = std::move(*skin);
  return ok();
}

// An id that matches no account renames nothing, yet the commit still runs. The sync comes after
// the rename so that it works from the new name.
Status save_refreshed_account_name(state::AppState& state, const std::string& account_id, const std::string& name) {
  return state::commit_state(state, [&](state::Database& db) {
    for (auto& account : db.accounts)
      if (account.id == account_id) account.name = name;
    accounts::sync_active_account(db);
    return ok();
  });
}

}  // namespace quendari::launch
