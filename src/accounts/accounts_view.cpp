#include "accounts/accounts_view.hpp"

#include <nlohmann/json.hpp>

#include "accounts/account_list.hpp"

namespace quendari::accounts {

using nlohmann::ordered_json;

namespace {

ordered_json account_value(const state::PlayerAccount& a) {
  return ordered_json{{"id", a.id},
                      {"kind", a.kind},
                      {"name", a.name},
                      {"uuid", a.uuid},
                      {"server_url", a.server_url},
                      {"server_name", a.server_name},
                      {"login_name", a.login_name}};
}

}  // namespace

Result<ordered_json> accounts_view(state::AppState& state, std::optional<std::string> notice) {
  state::Database db;
  {
    auto config = state.config.lock();
    if (!config) return fail(kAccountsUnreadable);
    db.accounts = (*config)->accounts;
    db.active_account_id = (*config)->active_account_id;
    db.settings.player_name = (*config)->settings.player_name;
    db.account = (*config)->account;
  }
  ordered_json list = ordered_json::array();
  for (const auto& a : db.accounts) list.push_back(account_value(a));
  ordered_json view;
  view["accounts"] = std::move(list);
  view["active_account_id"] = db.active_account_id ? ordered_json(*db.active_account_id) : ordered_json(nullptr);
  view["player_name"] = db.settings.player_name;
  view["account"] = db.account ? ordered_json{{"name", db.account->name},
                                              {"uuid", db.account->uuid},
                                              {"expires_at", db.account->expires_at}}
                               : ordered_json(nullptr);
  view["notice"] = notice ? ordered_json(*notice) : ordered_json(nullptr);
  return view;
}

}  // namespace quendari::accounts
