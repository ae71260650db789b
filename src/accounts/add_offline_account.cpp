#include <nlohmann/json.hpp>

#include "accounts/account_list.hpp"
#include "accounts/accounts_view.hpp"
#include "accounts/command_args.hpp"
#include "accounts/database_commit.hpp"
#include "accounts/player_account_commands.hpp"
#include "accounts/player_name.hpp"
#include "core/offline_uuid.hpp"
#include "core/unicode_trim.hpp"
#include "core/uuid.hpp"
#include "state/state_file.hpp"

namespace quendari::accounts {
namespace {

constexpr const char* kBadPlayerName = "玩家名须为 3–16 位英文字母、数字或下划线。";
constexpr const char* kNameTaken = "这个离线玩家名已经添加，请直接切换使用。";

bool same_name_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<nlohmann::ordered_json> add_offline_account(state::AppContext& ctx, const nlohmann::json& args) {
  auto& app = *ctx.state;
  auto operation = app.operation_lock.lock();
  const std::string raw = text_arg(args, "name");
  const std::string name(trim_unicode_whitespace(raw));
  if (!is_valid_player_name(name)) return fail(kBadPlayerName);
  {
    auto config = app.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    state::Database copy = **config;
    if (copy.accounts.size() >= kMaxAccounts) return fail(kAccountLimitReached);
    for (const auto& account : copy.accounts)
      if (account.kind == kKindOffline && same_name_ascii_ci(account.name, name)) return fail(kNameTaken);
    state::PlayerAccount account{new_uuid_v4(), std::string(kKindOffline), name, offline_uuid(name), {}, {}, {}};
    copy.active_account_id = account.id;
    copy.accounts.push_back(std::move(account));
    sync_active_account(copy);
    Q_TRY(commit_database(app, *config, std::move(copy)));
  }
  return accounts_view(app);
}

}  // namespace quendari::accounts
