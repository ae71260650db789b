// The Microsoft session is the most valuable secret the launcher holds: these
// tests follow whole sign-ins and look everywhere the launcher writes for the
// tokens and the device code.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "accounts/accounts_test_support.hpp"
#include "accounts/microsoft_account.hpp"
#include "accounts/microsoft_login_commands.hpp"
#include "tests/fakes/private_keyring.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;
using namespace testing;

const std::vector<std::string>& secrets() {
  static const std::vector<std::string> all = {kDeviceCode, kMsAccess, kMsRefresh, kXblToken, kXstsToken, kGameToken,
                                               "stored-refresh", "renewed-refresh"};
  return all;
}

// Every file under the folder, with its bytes.
std::vector<std::pair<std::string, std::string>> files_under(const std::filesystem::path& dir) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) found.emplace_back(entry.path().string(), read_file(entry.path()));
  return found;
}

void expect_no_held_secret(const std::string& where, const std::string& text) {
  for (const auto& secret : secrets()) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
}

class MicrosoftSecrets : public MicrosoftTest {
 protected:
  void SetUp() override {
    MicrosoftTest::SetUp();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
  }
  // Every answer and message the commands gave.
  void record(const Result<nlohmann::ordered_json>& r) { seen_ += r ? r->dump() : r.error(); seen_ += '\n'; }
  void record(const Result<std::string>& r) { seen_ += r ? std::string("<token>") : r.error(); seen_ += '\n'; }
  Result<nlohmann::ordered_json> begin() {
    auto c = ctx();
    auto r = begin_login(c, json::object());
    record(r);
    return r;
  }
  Result<nlohmann::ordered_json> poll() {
    auto c = ctx();
    clock_->advance(30);
    auto r = poll_login(c, json::object());
    record(r);
    return r;
  }
  void sweep() {
    const std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    expect_no_held_secret("the process output", out);
    expect_no_held_secret("an answer or message", seen_);
    for (const auto& [event, payload] : app_->events()) expect_no_held_secret("event " + event, payload.dump());
    for (const auto& [path, bytes] : files_under(state_->data_dir)) expect_no_held_secret(path, bytes);
  }
  std::string seen_;
};

TEST_F(MicrosoftSecrets, NoTokenOrCodeLeavesTheCredentialStore) {
  set_accounts({offline_account("a", "Alex")}, "a");
  // Refusals first, from services that echo what they were sent.
  server_.script(kMsHost, kTokenPath,
                 {json_reply({{"error", "authorization_pending"}, {"device_code", kDeviceCode}}, 400),
                  json_reply({{"error", "invalid_grant"}, {"hint", kDeviceCode}}, 400)});
  server_.script(kXstsHost, "/xsts/authorize", {json_reply({{"XErr", 1}, {"Token", kXblToken}}, 401)});
  server_.script(kGameHost, "/minecraft/profile", {{.status = 200, .body = std::string("oops ") + kGameToken}});
  ASSERT_TRUE(begin());
  EXPECT_TRUE(poll());
  EXPECT_FALSE(poll());
  EXPECT_FALSE(poll());  // XSTS refused
  EXPECT_FALSE(poll());  // profile not JSON
  auto done = poll();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, json({{"pending", false}}));
  // A renewal with its own refresh token.
  auto renewed = token_answer();
  renewed["refresh_token"] = "renewed-refresh";
  server_.route(kMsHost, kTokenPath, json_reply(renewed));
  clock_->advance(86400);
  record(ensure_microsoft_token(*state_));
  sweep();
  // The session sits in the store, and nowhere else.
  auto stored = session();
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["refresh_token"], "renewed-refresh");
  EXPECT_EQ((*stored)["access_token"], kGameToken);
}

// The session in a real Secret Service: readable with the desktop's own tool.
class MicrosoftKeyring : public MicrosoftTest {
 protected:
  static void SetUpTestSuite() {
    keyring_ = std::make_unique<quendari::fakes::PrivateKeyring>();
    // Before libsecret's first connection, which it keeps for the process.
    setenv("DBUS_SESSION_BUS_ADDRESS", keyring_->address().c_str(), 1);
  }
  static void TearDownTestSuite() { keyring_.reset(); }
  void SetUp() override {
    MicrosoftTest::SetUp();
    state::reset_credentials_for_testing(nullptr);
  }
  static inline std::unique_ptr<quendari::fakes::PrivateKeyring> keyring_;
};

TEST_F(MicrosoftKeyring, ASignInStoresTheSessionInTheSecretService) {
  auto c = ctx();
  ASSERT_TRUE(begin_login(c, json::object()));
  clock_->advance(10);
  auto done = poll_login(c, json::object());
  ASSERT_TRUE(done) << done.error();
  auto lookup = keyring_->secret_tool({"lookup", "service", "app.tolvaren.launcher", "username", "microsoft-session"});
  ASSERT_EQ(lookup.exit_code, 0) << lookup.err;
  const auto value = json::parse(lookup.out);
  EXPECT_EQ(value["access_token"], kGameToken);
  EXPECT_EQ(value["refresh_token"], kMsRefresh);
  for (const auto& [path, bytes] : files_under(state_->data_dir)) expect_no_held_secret(path, bytes);
  EXPECT_EQ(db().active_account_id, "legacy-microsoft");

  // Signing out removes the item from the store.
  ASSERT_TRUE(sign_out(c, json::object()));
  EXPECT_NE(keyring_->secret_tool({"lookup", "service", "app.tolvaren.launcher", "username", "microsoft-session"})
                .exit_code,
            0);
}

}  // namespace
}  // namespace quendari::accounts
