// The credential store against a real Secret Service (a private bus with its
// own unlocked keyring daemon).
#include <stdlib.h>

#include <gtest/gtest.h>

#include <memory>

#include "state/credentials.hpp"
#include "tests/fakes/private_keyring.hpp"

namespace quendari::state {
namespace {

// One keyring serves the whole suite, while each test starts with an empty cache over the system
// store. Items stay in the keyring between tests, so a test that needs an entry to be absent
// depends on earlier ones having removed it.
class SecretService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyring_ = std::make_unique<fakes::PrivateKeyring>();
    // Before libsecret's first connection, which it keeps for the process.
    setenv("DBUS_SESSION_BUS_ADDRESS", keyring_->address().c_str(), 1);
  }
  static void TearDownTestSuite() { keyring_.reset(); }
  void SetUp() override { reset_credentials_for_testing(nullptr); }

  // Asks the keyring directly, past the cache and the code under test, so it shows what was really
  // stored.
  static fakes::ChildResult lookup(const std::string& name) {
    return keyring_->secret_tool({"lookup", "service", "app.tolvaren.launcher", "username", name});
  }

  static inline std::unique_ptr<fakes::PrivateKeyring> keyring_;
};

TEST_F(SecretService, StoresReadsAndDeletesARealItem) {
  const std::string secret = "sk-live ünïcødé 🔑 with spaces";
  ASSERT_TRUE(write_credential("provider-key", secret));

  auto seen = lookup("provider-key");
  EXPECT_EQ(seen.exit_code, 0) << seen.err;
  EXPECT_EQ(seen.out, secret);
  // The lookup prints only the secret, so a search is needed to see the label.
  auto listed = keyring_->secret_tool({"search", "--all", "service", "app.tolvaren.launcher", "username", "provider-key"});
  EXPECT_NE(listed.out.find("label = provider-key.app.tolvaren.launcher"), std::string::npos) << listed.out;

  // A fresh process cache reads it back from the store.
  reset_credentials_for_testing(nullptr);
  EXPECT_EQ(read_credential("provider-key").value(), secret);

  // Writing again replaces the one item.
  ASSERT_TRUE(write_credential("provider-key", "sk-second"));
  EXPECT_EQ(lookup("provider-key").out, "sk-second");
  reset_credentials_for_testing(nullptr);
  EXPECT_EQ(read_credential("provider-key").value(), "sk-second");

  ASSERT_TRUE(delete_credential("provider-key"));
  // A non-zero exit code is how the tool reports that no item matched.
  EXPECT_NE(lookup("provider-key").exit_code, 0);
  // This answer comes from the outcome the delete cached; the one after the reset comes from the
  // store itself.
  EXPECT_EQ(read_credential("provider-key").value(), std::nullopt);
  reset_credentials_for_testing(nullptr);
  EXPECT_EQ(read_credential("provider-key").value(), std::nullopt);
  EXPECT_TRUE(delete_credential("provider-key")) << "removing what is not there succeeds";
}

TEST_F(SecretService, ReadsAnItemPutThereByHand) {
  // The attributes must match those the launcher looks up by; the label differs on purpose and
  // plays no part in finding the item.
  auto stored = keyring_->secret_tool(
      {"store", "--label=by hand", "service", "app.tolvaren.launcher", "username", "microsoft-session"},
      "{\"refresh\":\"r\"}");
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
  EXPECT_EQ(read_credential("microsoft-session").value(), "{\"refresh\":\"r\"}");
  EXPECT_TRUE(credential_exists("microsoft-session"));
}

TEST_F(SecretService, AStoredValueThatIsNotTextIsUnavailable) {
  // The length is passed because the third byte is zero, where a plain C string would end.
  auto stored = keyring_->secret_tool(
      {"store", "--label=binary", "service", "app.tolvaren.launcher", "username", "backup-master-bad"},
      std::string("\xFF\xFE\x00\x01", 4));
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
  EXPECT_EQ(read_credential("backup-master-bad").error(),
            "无法访问系统凭据库。请解锁钥匙串并允许 Quendari 访问，然后重新打开启动器；已有密钥不会被替换。");
  EXPECT_FALSE(credential_exists("backup-master-bad"));
}

TEST_F(SecretService, OtherServicesItemsAreNotOurs) {
  // The user name is the launcher's own and only the service differs, so a lookup by user name
  // alone would wrongly find "no".
  auto stored = keyring_->secret_tool({"store", "--label=x", "service", "other.app", "username", "provider-key"}, "no");
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
  EXPECT_EQ(read_credential("provider-key").value(), std::nullopt);
}

}  // namespace
}  // namespace quendari::state
