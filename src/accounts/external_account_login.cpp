/*
 * Signs in at an external authentication server and offers its characters for the user to choose
 * from. Input, network and account limit are checked first, then the service is discovered and the
 * password sent. The characters are narrowed to those that may be saved, and the tokens are parked
 * in the pending-login table under a random id. The reply carries that id and the characters but
 * no token; saving the choice is a separate command.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "accounts/account_list.hpp"
#include "accounts/auth_client.hpp"
#include "accounts/auth_discovery.hpp"
#include "accounts/auth_server_url.hpp"
#include "accounts/command_args.hpp"
#include "accounts/external_account_commands.hpp"
#include "accounts/external_login.hpp"
#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "net/app_http_client.hpp"
#include "net/online_probe.hpp"
#include "net/unicode_trim.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxUsernameBytes = 256;
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kMaxTokenBytes = 8192;
constexpr std::size_t kMaxOfferedProfiles = 50;
constexpr std::size_t kMaxServerNameChars = 80;

// A missing key, a wrong type, an empty text and one above 8192 bytes all give the same empty
// result, so callers need a single check.
std::optional<std::string> bounded_text(const json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty() || text.size() > kMaxTokenBytes) return std::nullopt;
  return text;
}

std::string server_name_of(const json& metadata) {
  std::string name = "外置认证服务";
  auto meta = metadata.find("meta");
  if (meta != metadata.end() && meta->is_object()) {
    auto server_name = meta->find("serverName");
    if (server_name != meta->end() && server_name->is_string()) name = server_name->get<std::string>();
  }
  // The name comes from the server and is shown and stored, so its length is limited; the default
  // name passes through the same cut.
  return std::string(utf8_prefix(name, kMaxServerNameChars));
}

// Which account a re-sign-in renews: it must still exist, at the same server
// and under the same login name.
Status check_target(state::AppState& app, const std::optional<std::string>& target, std::string_view server,
                    std::string_view login_name) {
  auto config = app.config.lock();
  if (!config) return fail(kAccountsUnreadable);
  // The limit concerns new accounts alone: a re-sign-in replaces its account, so it works even
  // when the list is full.
  if (!target) {
    if ((*config)->accounts.size() >= kMaxAccounts) return fail(kAccountLimitReached);
    return ok();
  }
  const auto& accounts = (*config)->accounts;
  auto it = std::find_if(accounts.begin(), accounts.end(), [&](const state::PlayerAccount& a) {
    return a.id == *target && a.kind == kKindExternal;
  });
  if (it == accounts.end()) return fail("原账号已被移除");
  // The stored address is in the form auth_server_url gives, so the typed one has to be brought
  // into that form before comparing.
  auto root = auth_server_url(server);
  if (!root) return fail(root.error());
  if (root->buffer() != it->server_url || login_name != it->login_name)
    return fail("重新登录时不能更换认证服务或账号，请另行添加。");
  return ok();
}

}  // namespace

Result<nlohmann::ordered_json> external_account_login(state::AppContext& ctx, const nlohmann::json& args) {
  auto& app = *ctx.state;
  const std::string server = text_arg(args, "server");
  const std::string username = text_arg(args, "username");
  const std::string password = text_arg(args, "password");
  const auto target = optional_text_arg(args, "targetId");
  // Emptiness is judged on the trimmed name, but the byte limit below applies to the name as
  // typed, spaces included.
  const std::string login_name(net::trim_unicode_whitespace(username));
  // Checked before anything goes out, so a bad form never reaches a server.
  if (login_name.empty() || username.size() > kMaxUsernameBytes || password.empty() ||
      password.size() > kMaxPasswordBytes)
    return fail("请填写账号和密码。");

  // Probed before the operation lock is taken, so an offline refusal neither waits for other
  // operations nor holds them up.
  auto shared = net::app_http_client(app);
  if (!shared || !net::probe_online(*shared, app.timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);
  auto operation = app.operation_lock.lock();
  // Done before discovery, so a refused target or a full list causes no request to the typed
  // server.
  Q_TRY(check_target(app, target, server, login_name));

  auto service = discover_auth_service(app, server);
  if (!service) return fail(service.error());
  std::string client_token = new_uuid_v4();
  // Removing the four dashes leaves 32 hex digits.
  std::erase(client_token, '-');
  auto client = auth_http_client(app, false);
  if (!client) return fail(client.error());
  const json body = {{"agent", {{"name", "Minecraft"}, {"version", 1}}},
                     {"username", login_name},
                     {"password", password},
                     {"clientToken", client_token},
                     {"requestUser", true}};
  auto answer = yggdrasil_post(*client, service->api_root, "authenticate", body);
  if (!answer) return fail(answer.error());

  auto access_token = bounded_text(*answer, "accessToken");
  if (!access_token) return fail("认证服务没有返回有效登录令牌");
  // The server may answer with a client token of its own; that one belongs to the access token and
  // has to be kept with it. Without a usable one, ours stays.
  if (auto confirmed = bounded_text(*answer, "clientToken")) client_token = *confirmed;

  std::optional<std::string> selected;
  // Points into answer, which therefore must stay unchanged until the profile has been copied
  // below.
  const json* selected_profile = nullptr;
  if (auto it = answer->find("selectedProfile"); it != answer->end() && !it->is_null()) {
    auto id = profile_uuid(*it);
    // A selected profile that is present but has no valid id fails the sign-in, whereas null or a
    // missing key just means that none is selected.
    if (!id) return fail(id.error());
    selected = *id;
    selected_profile = &*it;
  }
  std::vector<json> offered;
  if (auto it = answer->find("availableProfiles"); it != answer->end() && it->is_array())
    offered.assign(it->begin(), it->end());
  // Entries whose id cannot be read are dropped along with those of other characters.
  auto keep_uuid = [&](const std::string& uuid) {
    std::erase_if(offered, [&](const json& p) {
      auto id = profile_uuid(p);
      return !id || *id != uuid;
    });
  };
  if (selected) {
    keep_uuid(*selected);
    // Some answers select a character without listing it, and it must still be offered.
    if (offered.empty()) offered.push_back(*selected_profile);
  }
  if (target) {
    // The configuration lock was released after check_target, so the account's character is read
    // under a new one.
    std::optional<std::string> target_uuid;
    {
      auto config = app.config.lock();
      if (!config) return fail(kAccountsUnreadable);
      for (const auto& a : (*config)->accounts)
        if (a.id == *target) {
          target_uuid = a.uuid;
          break;
        }
    }
    // If the server selected Bob but the account being renewed is Alice, nothing is left and the
    // sign-in ends in the error below.
    if (target_uuid) keep_uuid(*target_uuid);
  }
  if (offered.empty()) return fail("此账号没有可用角色，请先在认证站创建角色，或检查原角色是否仍然存在。");
  // Cut after the narrowing, so a wanted character in place 60 of the list is still found.
  if (offered.size() > kMaxOfferedProfiles) offered.resize(kMaxOfferedProfiles);
  auto profiles = profile_name(offered);
  if (!profiles) return fail(profiles.error());

  // The creation time serves both the later expiry check and the clean-up below.
  PendingExternalLogin pending{service->api_root, server_name_of(service->metadata), login_name, *access_token,
                               client_token, *profiles, selected, target, unix_secs_from(app.clock->now())};
  const std::string login_id = new_uuid_v4();
  nlohmann::ordered_json reply;
  reply["login_id"] = login_id;
  reply["profiles"] = nlohmann::ordered_json::array();
  for (const auto& p : pending.profiles) reply["profiles"].push_back({{"id", p.id}, {"name", p.name}});
  reply["server_name"] = pending.server_name;
  reply["server_url"] = pending.api_root;

  auto map = lock_pending_external_logins(ctx.app);
  if (!map) return fail(map.error());
  // Expired entries go first, so they do not count towards the limit.
  std::erase_if(**map, [&](const auto& entry) { return pending_login_expired(entry.second, pending.created); });
  // If the table is still full, all waiting sign-ins are dropped to make room for this one.
  if ((*map)->size() >= kMaxPendingLogins) (*map)->clear();
  (*map)->emplace(login_id, std::move(pending));
  return reply;
}

}  // namespace quendari::accounts
