/*
 * Drives the Microsoft device-code sign-in through its begin and poll commands against a fake
 * server and a clock moved by hand. Begin stores the device answer on the application, and later
 * polls read it there, so the tests count token requests to see which polls really reached the
 * server. A confirmed poll saves the account and clears the stored answer, while a refusal leaves
 * it for the next try.
 */
#include <gtest/gtest.h>

#include "accounts/accounts_test_support.hpp"
#include "accounts/commands.hpp"
#include "accounts/device_login.hpp"
#include "accounts/microsoft_login_commands.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;
using namespace testing;

constexpr const char* kNeedClientId =
    "请在设置中填写自己的 Microsoft 公共客户端应用 ID，并启用设备代码流及 Minecraft API 权限。";

class DeviceLoginTest : public MicrosoftTest {
 protected:
  // Each call builds its own context, so what one command leaves for the next has to live in the
  // application or the state.
  Result<nlohmann::ordered_json> begin() {
    auto c = ctx();
    return begin_login(c, json::object());
  }
  Result<nlohmann::ordered_json> poll() {
    auto c = ctx();
    return poll_login(c, json::object());
  }
  std::size_t token_requests() { return server_.count(kTokenPath); }
  static json pending(bool value) { return json{{"pending", value}}; }
};

TEST_F(DeviceLoginTest, ClientIdMustParseAsAUuidBeforeAnyRequest) {
  // The unbraced run of hex digits is one short, 31 instead of 32, and the last form puts braces
  // around a UUID without dashes, which is refused although braces with dashes are accepted.
  for (const char* bad : {"", "   ", "not-a-uuid", "3f2a8c1e5b7d4e9a9c0b1d2e3f4a5b6", "{3f2a8c1e5b7d4e9a9c0b1d2e3f4a5b6c}"}) {
    set_client_id(bad);
    auto answer = begin();
    ASSERT_FALSE(answer) << bad;
    EXPECT_EQ(answer.error(), kNeedClientId) << bad;
  }
  EXPECT_EQ(server_.count(kDevicePath), 0u);
}

TEST_F(DeviceLoginTest, TheClientIdGoesOutExactlyAsStored) {
  // Accepted spellings are not normalised: braces, upper case and the urn prefix reach the server,
  // changed only by form encoding, where { becomes %7B and : becomes %3A.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"{3F2A8C1E-5B7D-4E9A-9C0B-1D2E3F4A5B6C}", "%7B3F2A8C1E-5B7D-4E9A-9C0B-1D2E3F4A5B6C%7D"},
      {"urn:uuid:3f2a8c1e-5b7d-4e9a-9c0b-1d2e3f4a5b6c", "urn%3Auuid%3A3f2a8c1e-5b7d-4e9a-9c0b-1d2e3f4a5b6c"},
      {"3f2a8c1e5b7d4e9a9c0b1d2e3f4a5b6c", "3f2a8c1e5b7d4e9a9c0b1d2e3f4a5b6c"},
  };
  for (const auto& [stored, sent] : forms) {
    set_client_id(stored);
    ASSERT_TRUE(begin()) << stored;
    const auto logged = requests(kDevicePath).back();
    EXPECT_EQ(logged.method, "POST");
    EXPECT_EQ(logged.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(logged.body, "client_id=" + sent + "&scope=XboxLive.signin+offline_access");
    clock_->advance(10);
    ASSERT_TRUE(poll());
    // The token request must carry the same spelling of the client ID as the device request before
    // it.
    EXPECT_EQ(requests(kTokenPath).back().body,
              "client_id=" + sent +
                  "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=" + kDeviceCode);
  }
}

TEST_F(DeviceLoginTest, ABlankSettingFallsBackToTheBuildsId) {
  set_client_id("  ");
  set_builtin_microsoft_client_id_for_testing(kClientId);
  ASSERT_TRUE(begin());
  EXPECT_EQ(requests(kDevicePath).back().body,
            std::string("client_id=") + kClientId + "&scope=XboxLive.signin+offline_access");
}

// The missing interval is answered as null, while polling still falls back to five seconds between
// token requests.
TEST_F(DeviceLoginTest, BeginAnswersTheFourKeysAndWithoutAnIntervalPacesFiveSeconds) {
  auto device = device_answer();
  device.erase("interval");
  server_.route(kMsHost, kDevicePath, json_reply(device));
  server_.route(kMsHost, kTokenPath, json_reply({{"error", "authorization_pending"}}, 400));
  auto answer = begin();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(),
            R"({"user_code":"ABCD-EFGH","verification_uri":"https://www.microsoft.com/link","expires_in":900,"interval":null})");

  EXPECT_EQ(poll(), pending(true));
  EXPECT_EQ(token_requests(), 1u);
  // The first poll went out at second 0. At second 4 the count stays at 1, and at second 5,
  // exactly one interval later, the next request is allowed.
  clock_->advance(4);
  EXPECT_EQ(poll(), pending(true));
  EXPECT_EQ(token_requests(), 1u) << "a poll within the interval sends nothing";
  clock_->advance(1);
  EXPECT_EQ(poll(), pending(true));
  EXPECT_EQ(token_requests(), 2u);
}

// Requests go out at seconds 0, 10 and 25. The polls at 9 and 24 each come one second early, so
// they answer pending without a request and do not lengthen the interval.
TEST_F(DeviceLoginTest, SlowDownAddsFiveSecondsEachTime) {
  server_.route(kMsHost, kTokenPath, json_reply({{"error", "slow_down"}}, 400));
  ASSERT_TRUE(begin());
  EXPECT_EQ(poll(), pending(true));  // interval 5 -> 10
  clock_->advance(9);
  EXPECT_EQ(poll(), pending(true));
  EXPECT_EQ(token_requests(), 1u);
  clock_->advance(1);
  EXPECT_EQ(poll(), pending(true));  // 10 -> 15
  EXPECT_EQ(token_requests(), 2u);
  clock_->advance(14);
  EXPECT_EQ(poll(), pending(true));
  EXPECT_EQ(token_requests(), 2u);
  clock_->advance(1);
  EXPECT_EQ(poll(), pending(true));
  EXPECT_EQ(token_requests(), 3u);
}

TEST_F(DeviceLoginTest, TheCodeExpiresAfterItsLifetimeAndStaysExpired) {
  server_.route(kMsHost, kTokenPath, json_reply({{"error", "authorization_pending"}}, 400));
  clock_->set(1000);
  ASSERT_TRUE(begin());
  // Exactly 900 seconds after the start the code still counts as valid; the next second, 1901, is
  // the first one refused.
  clock_->set(1900);
  EXPECT_EQ(poll(), pending(true));
  EXPECT_EQ(token_requests(), 1u);
  clock_->set(1901);
  // Asking twice shows that the expired entry is kept: if the first refusal dropped it, the second
  // would say that no sign-in was started.
  for (int i = 0; i < 2; ++i) {
    auto answer = poll();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "登录代码已过期，请重新登录。");
  }
  // Expiry is found before anything is sent, so the count remains that of the poll at 1900.
  EXPECT_EQ(token_requests(), 1u);
  // Only a new sign-in replaces it.
  ASSERT_TRUE(begin());
  EXPECT_EQ(poll(), pending(true));
}

TEST_F(DeviceLoginTest, ConfirmedCodeSavesTheMicrosoftAccountAndEndsTheSignIn) {
  set_accounts({offline_account("a", "Alex")}, "a");
  // Without a begin there is nothing to poll, which has its own message, different from an expired
  // code.
  EXPECT_EQ(poll().error(), "请先开始登录");
  ASSERT_TRUE(begin());
  auto answer = poll();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, pending(false));
  const auto saved = db();
  ASSERT_EQ(saved.accounts.size(), 2u);
  // The new account goes behind the existing one under a fixed id and becomes active in place of
  // a.
  EXPECT_EQ(saved.accounts[1], (state::PlayerAccount{"legacy-microsoft", "microsoft", "Notch",
                                                     "069a79f444e94726a5befca90e38aaf5", "", "Microsoft", ""}));
  EXPECT_EQ(saved.active_account_id, "legacy-microsoft");
  // The active account's name is also mirrored into the settings and the single account record, so
  // all three must agree.
  EXPECT_EQ(saved.settings.player_name, "Notch");
  EXPECT_EQ(saved.account, (state::Account{"Notch", "069a79f444e94726a5befca90e38aaf5", 0}));
  EXPECT_TRUE(session());
  // Moves past the polling interval, so the answer can only come from the cleared sign-in and not
  // from pacing.
  clock_->advance(60);
  EXPECT_EQ(poll().error(), "请先开始登录");
}

TEST_F(DeviceLoginTest, RefusalsOfTheTokenEndpoint) {
  struct Case {
    fakes::Route reply;
    std::string message;
  };
  // A named OAuth error gives the general refusal, a body that is not JSON has its own message,
  // and a numeric error with status 200 is treated as an answer lacking an access token.
  const std::vector<Case> cases = {
      {json_reply({{"error", "expired_token"}}, 400), "Microsoft 登录未完成。代码可能过期或授权被拒绝，请重新登录。"},
      {json_reply({{"error", "authorization_declined"}}, 400), "Microsoft 登录未完成。代码可能过期或授权被拒绝，请重新登录。"},
      {{.status = 502, .body = "<html>bad gateway</html>"}, "Microsoft 登录响应无效"},
      {json_reply({{"error", 7}}, 200), "Microsoft 没有返回访问令牌"},
  };
  ASSERT_TRUE(begin());
  for (const auto& c : cases) {
    server_.route(kMsHost, kTokenPath, c.reply);
    // Ten seconds pass before each poll; within the interval it would answer pending and never see
    // the new reply.
    clock_->advance(10);
    auto answer = poll();
    ASSERT_FALSE(answer) << c.message;
    EXPECT_EQ(answer.error(), c.message);
  }
  // The sign-in in progress survives every refusal.
  server_.route(kMsHost, kTokenPath, json_reply(token_answer()));
  clock_->advance(10);
  EXPECT_EQ(poll(), pending(false));
}

TEST_F(DeviceLoginTest, DeviceAnswersThatCannotStartASignIn) {
  // Begun with a good answer first, so the end of the test can tell whether a failed begin
  // overwrote it.
  ASSERT_TRUE(begin());
  struct Case {
    fakes::Route reply;
    std::string message;
  };
  // Valid JSON that is not an object is refused just like broken JSON, while an error status is
  // reported by its number.
  const std::vector<Case> cases = {
      {json_reply(json::array({1, 2})), "设备登录请求返回数据格式错误"},
      {json_reply("just text"), "设备登录请求返回数据格式错误"},
      {{.status = 200, .body = "{not json"}, "设备登录请求返回数据格式错误"},
      {json_reply({{"error", "invalid_client"}}, 400), "设备登录请求失败（HTTP 400）"},
  };
  for (const auto& c : cases) {
    server_.route(kMsHost, kDevicePath, c.reply);
    auto answer = begin();
    ASSERT_FALSE(answer) << c.message;
    EXPECT_EQ(answer.error(), c.message);
  }
  // The sign-in started before is still the one in progress.
  clock_->advance(10);
  EXPECT_EQ(poll(), pending(false));
}

// Begin accepts the answer without a device code; the poll notices it and stops before any token
// request.
TEST_F(DeviceLoginTest, AStoredAnswerWithoutADeviceCodeIsStale) {
  auto device = device_answer();
  device.erase("device_code");
  server_.route(kMsHost, kDevicePath, json_reply(device));
  ASSERT_TRUE(begin());
  EXPECT_EQ(poll().error(), "登录状态失效");
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(DeviceLoginTest, OfflineBeginRefusesAtOnce) {
  // The refusal has to come before the device request, which the count below confirms.
  set_online(false);
  EXPECT_EQ(begin().error(), "当前离线。只可启动或管理已有实例；连接网络后重试。");
  EXPECT_EQ(server_.count(kDevicePath), 0u);
}

TEST_F(DeviceLoginTest, ThePendingSignInLivesOnTheApplication) {
  register_runtime(*app_);
  // The table is already there before the first begin, and begin must fill this same one instead
  // of registering another.
  auto table = app_->state<DeviceLogin>();
  ASSERT_TRUE(table);
  ASSERT_TRUE(begin());
  auto held = table->pending.lock();
  ASSERT_TRUE(held);
  // The lock result, the guard and the optional each take one dereference, so three stars reach
  // the JSON.
  ASSERT_TRUE(**held);
  EXPECT_EQ((***held)["device_code"], kDeviceCode);
  EXPECT_TRUE((***held)["started_at"].is_number_unsigned());
  // A zero last_poll lies far enough back for the first poll to go out at once.
  EXPECT_EQ((***held)["last_poll"], 0);
}

}  // namespace
}  // namespace quendari::accounts
