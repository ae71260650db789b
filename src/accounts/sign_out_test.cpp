#include <gtest/gtest.h>

#include "accounts/accounts_test_support.hpp"
#include "accounts/microsoft_login_commands.hpp"
#include "platform/desktop_open.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;
using namespace testing;

class SignOut : public AccountsTest {
 protected:
  Result<nlohmann::ordered_json> run() {
    auto c = ctx();
    return sign_out(c, json::object());
  }
};

TEST_F(SignOut, RemovesTheMicrosoftAccountAndMovesTheChoice) {
  // The Microsoft account is the active one, so its removal must move the choice to the first
  // account left, "A".
  set_accounts({offline_account("A", "Alex"), microsoft_account("Notch"), external_account("B", "Bob")},
               "legacy-microsoft");
  store_->put("microsoft-session", R"({"access_token":"t","expires_at":1,"refresh_token":"r"})");
  auto answer = run();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  const auto saved = db();
  ASSERT_EQ(ids(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(saved.active_account_id, "A");
  EXPECT_EQ(saved.settings.player_name, "Alex");
  EXPECT_FALSE(saved.account);
  EXPECT_EQ(store_->peek("microsoft-session"), std::nullopt);
  // Read from the file, to show that the removal reached the disk as well as memory.
  EXPECT_EQ(json::parse(state_file())["accounts"].size(), 2u);
}

TEST_F(SignOut, TheOnlyMicrosoftAccountLeavesNoneActive) {
  set_accounts({microsoft_account("Notch")}, "legacy-microsoft");
  ASSERT_TRUE(run());
  EXPECT_TRUE(db().accounts.empty());
  EXPECT_FALSE(db().active_account_id);
}

// Here "A" is already active, so the choice must also stay where it was.
TEST_F(SignOut, ARefusedDeletionStillRemovesTheAccount) {
  set_accounts({offline_account("A", "Alex"), microsoft_account("Notch")}, "A");
  store_->set_failure("the keyring is locked");
  auto answer = run();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(ids(), std::vector<std::string>{"A"});
  EXPECT_EQ(db().active_account_id, "A");
}

TEST_F(SignOut, AFailedWriteKeepsTheAccountInMemory) {
  set_accounts({offline_account("A", "Alex"), microsoft_account("Notch")}, "legacy-microsoft");
  const auto before = db();
  // ENOSPC is 28 on Linux, which is the number expected in the error text below.
  state::inject_atomic_write_fault(state::AtomicWriteStep::write, ENOSPC);
  auto answer = run();
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("os error 28"), std::string::npos);
  // The whole database is compared, so a partly applied change, such as a moved active id, would
  // fail too.
  EXPECT_EQ(db(), before);
}

TEST(OpenLoginPage, HandsTheDeviceLoginPageToTheDesktopOpener) {
  fakes::TempDir dir;
  const auto script = dir / "opener.sh";
  const auto record = dir / "opened.txt";
  {
    std::ofstream out(script);
    // The script writes to a temporary name and renames it, so the wait below cannot see a
    // half-written record.
    out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".tmp' && mv '" << record.string() << ".tmp' '"
        << record.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const auto previous = platform::desktop_opener();
  platform::set_desktop_opener(script.string());
  platform::HeadlessApp app;
  state::AppContext ctx{app, nullptr};
  auto answer = open_login_page(ctx, json::object());
  // Restored before the assertions, since a failing ASSERT leaves the test at once and would pass
  // the script on to later tests.
  platform::set_desktop_opener(previous);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  // The script may finish after the command has returned; this waits up to 200 times 10 ms, about
  // two seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(record), "https://www.microsoft.com/link\n");
}

}  // namespace
}  // namespace quendari::accounts
