#pragma once
// The rules that keep the account list of state.json consistent.
#include <cstddef>
#include <string_view>

#include "core/result.hpp"
#include "state/records.hpp"

namespace quendari::accounts {

inline constexpr std::size_t kMaxAccounts = 50;
inline constexpr const char* kAccountLimitReached = "最多保存 50 个账号，请先删除不再使用的账号。";
inline constexpr const char* kNoActiveAccount = "请先在「玩家账号」中添加并选择一个账号。";
inline constexpr const char* kAccountsUnreadable = "读取账号失败";

inline constexpr std::string_view kKindOffline = "offline";
inline constexpr std::string_view kKindMicrosoft = "microsoft";
inline constexpr std::string_view kKindExternal = "yggdrasil";
inline constexpr std::string_view kMicrosoftAccountId = "legacy-microsoft";

// The first account whose id is the active id, or the "choose an account" text.
Result<state::PlayerAccount> active_account(const state::Database& db);

// Brings player_name and the older `account` mirror in line with the active
// account: no active account clears the mirror and keeps the name.
void sync_active_account(state::Database& db);

bool has_microsoft_account(const state::Database& db);

// The credential entry that holds the secrets of an account, or empty when its
// kind keeps none.
std::string credential_entry_of(const state::PlayerAccount& account);

}  // namespace quendari::accounts
