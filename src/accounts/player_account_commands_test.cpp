/*
 * Drives the add, select and delete commands through an application context and checks the
 * returned view, the accounts in memory, the state file and the credential store. Successful
 * changes must agree in memory and on disk, and refused ones must leave both as they were. A
 * credential is cleaned up only once the account's removal has been saved.
 */
#include "accounts/player_account_commands.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "accounts/accounts_test_support.hpp"
#include "accounts/offline_uuid.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;
using testing::external_account;
using testing::microsoft_account;
using testing::offline_account;

// The helpers wrap a plain name or id in the JSON arguments a command expects and take a fresh
// context for each call.
class PlayerAccounts : public testing::AccountsTest {
 protected:
  Result<nlohmann::ordered_json> add(const std::string& name) {
    auto c = ctx();
    return add_offline_account(c, json{{"name", name}});
  }
  Result<nlohmann::ordered_json> select(const std::string& id) {
    auto c = ctx();
    return select_player_account(c, json{{"id", id}});
  }
  Result<nlohmann::ordered_json> remove(const std::string& id) {
    auto c = ctx();
    return delete_player_account(c, json{{"id", id}});
  }
};

constexpr const char* kBadName = "玩家名须为 3–16 位英文字母、数字或下划线。";

TEST_F(PlayerAccounts, AddsATrimmedOfflinePlayerAndMakesItActive) {
  auto view = add("  Steve  ");
  ASSERT_TRUE(view) << view.error();
  const auto& account = (*view)["accounts"][0];
  EXPECT_EQ(account["name"], "Steve");
  EXPECT_EQ(account["kind"], "offline");
  EXPECT_EQ(account["uuid"], offline_uuid("Steve"));
  EXPECT_EQ(account["id"].get<std::string>().size(), 36u);
  EXPECT_EQ((*view)["active_account_id"], account["id"]);
  EXPECT_EQ((*view)["player_name"], "Steve");
  // The account member mirrors a Microsoft account only, so it is null for an offline player.
  EXPECT_TRUE((*view)["account"].is_null());
  EXPECT_TRUE((*view)["notice"].is_null());
  // Key order of the answer and of each account is part of what the page reads.
  EXPECT_EQ(view->dump().substr(0, 20), R"({"accounts":[{"id":")");
  EXPECT_NE(account.dump().find(R"("uuid":")" + offline_uuid("Steve") +
                                R"(","server_url":"","server_name":"","login_name":""})"),
            std::string::npos);
  // The file holds what memory holds.
  auto stored = json::parse(state_file());
  EXPECT_EQ(stored["accounts"][0]["name"], "Steve");
  EXPECT_EQ(stored["settings"]["player_name"], "Steve");
}

TEST_F(PlayerAccounts, RefusesNamesOutsideTheRule) {
  // The first two names have 2 and 17 characters, one outside each end of the range; the accented
  // letter is not an ASCII letter, and the blanks are trimmed to an empty name.
  for (const char* bad : {"ab", "abcdefghijklmnopq", "Ste-ve", "Ste ve", "Stéve", "", "   "}) {
    auto view = add(bad);
    ASSERT_FALSE(view) << bad;
    EXPECT_EQ(view.error(), kBadName) << bad;
  }
  // Three and sixteen characters are the shortest and longest names accepted.
  EXPECT_TRUE(add("abc"));
  EXPECT_TRUE(add("ABCDEFGHIJKLMNOP"));
}

TEST_F(PlayerAccounts, OfflineNamesAreUniqueIgnoringAsciiCaseAmongOfflineAccountsOnly) {
  // Two accounts of other kinds already use the name, yet the offline Steve is added as the third;
  // only then does "steve" clash.
  set_accounts({external_account("e1", "Steve"), microsoft_account("Steve")}, "e1");
  ASSERT_TRUE(add("Steve"));
  auto again = add("steve");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "这个离线玩家名已经添加，请直接切换使用。");
  EXPECT_EQ(db().accounts.size(), 3u);
}

// A refused add must neither drop an old account to make room nor rewrite the file.
TEST_F(PlayerAccounts, FiftyAccountsRefuseAnotherAndStayAsTheyWere) {
  std::vector<state::PlayerAccount> many;
  for (int i = 0; i < 50; ++i) many.push_back(offline_account("id" + std::to_string(i), "p" + std::to_string(100 + i)));
  set_accounts(many, "id7");
  const auto file_before = state_file();
  auto view = add("Another");
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "最多保存 50 个账号，请先删除不再使用的账号。");
  EXPECT_EQ(db().accounts, many);
  EXPECT_EQ(state_file(), file_before);
}

TEST_F(PlayerAccounts, SelectingMirrorsAMicrosoftAccountOnly) {
  set_accounts({offline_account("a", "Alex"), microsoft_account("Notch")}, "a");
  auto view = select("legacy-microsoft");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ((*view)["account"].dump(), R"({"name":"Notch","uuid":"ms-uuid","expires_at":0})");
  EXPECT_EQ((*view)["player_name"], "Notch");
  // Going back to the offline player must clear the mirror, or the page would go on showing the
  // Microsoft account.
  view = select("a");
  ASSERT_TRUE(view);
  EXPECT_TRUE((*view)["account"].is_null());
  EXPECT_EQ((*view)["player_name"], "Alex");
  EXPECT_EQ(select("gone").error(), "这个账号已被移除，请重新选择。");
}

TEST_F(PlayerAccounts, DeletingTheActiveAccountMovesTheChoiceToTheFirst) {
  // The active account stands in the middle, so falling back to the first differs from taking its
  // next neighbour.
  set_accounts({offline_account("A", "Alex"), external_account("B", "Bob"), offline_account("C", "Cid")}, "B");
  store_->put("external-account-B", R"({"accessToken":"x","clientToken":"y"})");
  auto view = remove("B");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(ids(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ((*view)["active_account_id"], "A");
  EXPECT_EQ((*view)["player_name"], "Alex");
  EXPECT_TRUE((*view)["notice"].is_null());
  // The credential entry is named after the account id and goes with the account.
  EXPECT_EQ(store_->peek("external-account-B"), std::nullopt);
  // A second removal finds no record and is an error, not a silent success.
  EXPECT_EQ(remove("B").error(), "这个账号已经移除");
}

// With no account left to take a name from, the last player name stays while the active id becomes
// null.
TEST_F(PlayerAccounts, DeletingTheOnlyAccountKeepsThePlayerName) {
  set_accounts({microsoft_account("Notch")}, "legacy-microsoft");
  // Selecting first puts Notch into the player name that the removal must keep.
  ASSERT_TRUE(select("legacy-microsoft"));
  // No stored session: nothing to clean up and no notice.
  auto view = remove("legacy-microsoft");
  ASSERT_TRUE(view) << view.error();
  EXPECT_TRUE((*view)["active_account_id"].is_null());
  EXPECT_TRUE((*view)["account"].is_null());
  EXPECT_EQ((*view)["player_name"], "Notch");
  EXPECT_TRUE((*view)["notice"].is_null());
}

TEST_F(PlayerAccounts, AStoreRefusingTheDeletionOnlyEarnsANotice) {
  set_accounts({offline_account("A", "Alex"), microsoft_account("Notch")}, "legacy-microsoft");
  store_->put("microsoft-session", "{}");
  // Set after the put, so that a credential exists when its deletion is refused; the account still
  // goes, and the failure shows only as a notice.
  store_->set_failure("dbus refused: org.freedesktop.secrets");
  auto view = remove("legacy-microsoft");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ((*view)["notice"], "账号记录已移除；系统未允许清理登录凭据，可在系统凭据管理器中移除对应项目。");
  EXPECT_EQ(ids(), std::vector<std::string>{"A"});
}

TEST_F(PlayerAccounts, AFailedStateWriteChangesNothing) {
  set_accounts({offline_account("A", "Alex"), external_account("B", "Bob")}, "B");
  store_->put("external-account-B", "{}");
  const auto before = db();
  const auto file_before = state_file();
  // Failing at the rename means that the old state file is never replaced; ENOSPC is error 28 on
  // Linux, which the message must carry.
  state::inject_atomic_write_fault(state::AtomicWriteStep::rename, ENOSPC);
  // All three commands run while the list is built, before the first check, so the fault has to
  // hold for each of them.
  for (auto result : {add("Newcomer"), select("A"), remove("B")}) {
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("os error 28"), std::string::npos) << result.error();
  }
  // Memory must match the unchanged file, so a change that could not be saved may not stay
  // visible.
  EXPECT_EQ(db(), before);
  EXPECT_EQ(state_file(), file_before);
  // A failed commit touches no credential either.
  EXPECT_TRUE(store_->peek("external-account-B"));
}

}  // namespace
}  // namespace quendari::accounts
