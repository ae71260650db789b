/*
 * Runs the sign-in chain and ensure_microsoft_token against fake services, a replaceable
 * credential store and a clock the tests control. The tests check the requests sent, then the
 * session text, the account list and the state file left behind. Standing routes answer
 * successfully unless a test replaces them, while scripted replies are used up first, which lets
 * one step fail and the next run succeed. Tests that put a session straight into the store must
 * reset the credential cache before reading it through the launcher.
 */
#include <gtest/gtest.h>

#include "accounts/accounts_test_support.hpp"
#include "accounts/microsoft_account.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;
using namespace testing;

constexpr const char* kXblPath = "/user/authenticate";
constexpr const char* kXstsPath = "/xsts/authorize";
constexpr const char* kLoginPath = "/authentication/login_with_xbox";
constexpr const char* kProfilePath = "/minecraft/profile";

// Calls the chain directly, without the device-code polling that normally supplies its token
// answer.
class SignInChain : public MicrosoftTest {
 protected:
  Result<std::string> chain(const json& answer = token_answer(), bool make_active = true) {
    return microsoft_sign_in_chain(*state_, answer, make_active);
  }
  // Whole seconds since the epoch, the unit of expires_at, read from the test clock so that
  // expiries can be compared exactly.
  std::int64_t now() { return clock_->now().time_since_epoch() / std::chrono::seconds(1); }
};

TEST_F(SignInChain, EachStepSendsWhatTheServicesExpect) {
  auto token = chain();
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(*token, kGameToken);

  // Exactly one request proves that the step is not repeated; the later at(0) calls throw if their
  // step was never sent.
  auto xbl = requests(kXblPath);
  ASSERT_EQ(xbl.size(), 1u);
  EXPECT_EQ(xbl[0].host, kXblHost);
  EXPECT_EQ(xbl[0].header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(xbl[0].body),
            (json{{"Properties", {{"AuthMethod", "RPS"}, {"SiteName", "user.auth.xboxlive.com"},
                                  {"RpsTicket", std::string("d=") + kMsAccess}}},
                  {"RelyingParty", "http://auth.xboxlive.com"},
                  {"TokenType", "JWT"}}));
  EXPECT_EQ(json::parse(requests(kXstsPath).at(0).body),
            (json{{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", {kXblToken}}}},
                  {"RelyingParty", "rp://api.minecraftservices.com/"},
                  {"TokenType", "JWT"}}));
  // Compared as text, not as parsed JSON, so the user hash from the XSTS claims must stand before
  // the semicolon and the XSTS token after it.
  EXPECT_EQ(requests(kLoginPath).at(0).body,
            std::string(R"({"identityToken":"XBL3.0 x=userhash42;)") + kXstsToken + "\"}");
  auto profile = requests(kProfilePath).at(0);
  EXPECT_EQ(profile.method, "GET");
  EXPECT_EQ(profile.header("Authorization"), std::string("Bearer ") + kGameToken);

  // The session: compact, keys sorted, expiry from the login's own lifetime.
  EXPECT_EQ(store_->peek("microsoft-session"),
            std::string(R"({"access_token":")") + kGameToken + R"(","expires_at":)" + std::to_string(now() + 86400) +
                R"(,"refresh_token":")" + kMsRefresh + "\"}");
}

// Covers refused statuses, bodies that are not JSON and members that are missing or of the wrong
// type. A Token of 5 or an array in place of the object counts as a missing token, and a numeric
// uhs as missing account information.
TEST_F(SignInChain, EveryFailingStepEndsTheChainWithItsTextAndChangesNothing) {
  struct Case {
    std::string host, path;
    fakes::Route reply;
    std::string message;
  };
  // Status 200 with an HTML body gets past the status check, so the parsing has to catch it.
  const fakes::Route not_json{.status = 200, .body = "<html>maintenance</html>"};
  const std::vector<Case> cases = {
      {kXblHost, kXblPath, json_reply({{"error", "x"}}, 401), "Xbox 登录失败（HTTP 401）"},
      {kXblHost, kXblPath, not_json, "Xbox 登录返回数据格式错误"},
      {kXblHost, kXblPath, json_reply({{"Token", 5}}), "Xbox 令牌缺失"},
      {kXblHost, kXblPath, json_reply(json::array()), "Xbox 令牌缺失"},
      {kXstsHost, kXstsPath, json_reply({{"XErr", 2148916233}}, 401), "Xbox 账户授权失败（HTTP 401）"},
      {kXstsHost, kXstsPath, not_json, "Xbox 账户授权返回数据格式错误"},
      {kXstsHost, kXstsPath, json_reply({{"Token", kXstsToken}, {"DisplayClaims", {{"xui", json::array()}}}}),
       "Xbox 账户信息缺失"},
      {kXstsHost, kXstsPath, json_reply({{"Token", kXstsToken}}), "Xbox 账户信息缺失"},
      {kXstsHost, kXstsPath, json_reply({{"Token", kXstsToken}, {"DisplayClaims", {{"xui", {{{"uhs", 42}}}}}}}),
       "Xbox 账户信息缺失"},
      {kXstsHost, kXstsPath, json_reply({{"DisplayClaims", {{"xui", {{{"uhs", "h"}}}}}}}), "XSTS 令牌缺失"},
      {kGameHost, kLoginPath, json_reply({{"error", "x"}}, 500), "Minecraft 登录失败（HTTP 500）"},
      {kGameHost, kLoginPath, not_json, "Minecraft 登录返回数据格式错误"},
      {kGameHost, kLoginPath, json_reply({{"expires_in", 86400}}), "Minecraft 令牌缺失"},
      {kGameHost, kProfilePath, json_reply({{"error", "NOT_FOUND"}}, 404), "读取 Minecraft 账户失败（HTTP 404）"},
      {kGameHost, kProfilePath, not_json, "读取 Minecraft 账户返回数据格式错误"},
      {kGameHost, kProfilePath, json_reply({{"id", "069a79f444e94726a5befca90e38aaf5"}}), "玩家名缺失"},
      {kGameHost, kProfilePath, json_reply({{"name", "Notch"}, {"id", nullptr}}), "玩家 UUID 缺失"},
  };
  // An existing offline account gives the final comparisons something that a stray write would
  // change.
  set_accounts({offline_account("a", "Alex")}, "a");
  const auto before = db();
  const auto file_before = state_file();
  for (const auto& c : cases) {
    // One scripted reply spoils one step of one run; the steps before it get their standing
    // answers, so the chain really reaches the step under test.
    server_.script(c.host, c.path, {c.reply});
    auto token = chain();
    ASSERT_FALSE(token) << c.message;
    EXPECT_EQ(token.error(), c.message);
  }
  // Without an access token the chain stops before it contacts Xbox Live.
  auto token = chain(json{{"refresh_token", kMsRefresh}});
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "Microsoft 没有返回访问令牌");
  // Checked once after all the failures, so a write by any of them would show here.
  EXPECT_EQ(store_->peek("microsoft-session"), std::nullopt);
  EXPECT_EQ(db(), before);
  EXPECT_EQ(state_file(), file_before);
}

TEST_F(SignInChain, AServiceThatDoesNotAnswerEndsTheChainWithItsConnectionText) {
  state_->timeouts.http_request = std::chrono::seconds(1);
  // Both settings drop to one second while the reply is held back for three, so the request times
  // out well before the head arrives.
  state_->http.request_timeout = std::chrono::seconds(1);
  state_->http_client.reset();  // rebuilt from the shortened settings
  ASSERT_TRUE(net::install_app_http_client(*state_));
  server_.script(kXstsHost, kXstsPath, {{.delay_before_head = std::chrono::milliseconds(3000)}});
  auto token = chain();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "XSTS 连接失败");
}

// The refresh token is looked for only after the profile has been read, so this run passes every
// service and still must leave store and file untouched.
TEST_F(SignInChain, WithoutAnyRefreshTokenNothingIsWritten) {
  auto answer = token_answer();
  answer.erase("refresh_token");
  const auto file_before = state_file();
  auto token = chain(answer);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "刷新令牌缺失，请重新授权");
  EXPECT_EQ(store_->peek("microsoft-session"), std::nullopt);
  EXPECT_EQ(state_file(), file_before);
  // An earlier session's refresh token is taken over.
  store_->put("microsoft-session", R"({"access_token":"old","expires_at":1,"refresh_token":"earlier-refresh"})");
  // Without the reset the chain would still see no entry and fail again, although the store now
  // holds one.
  state::reset_credentials_for_testing(store_);  // forget the missing entry the cache had seen
  ASSERT_TRUE(chain(answer));
  EXPECT_EQ((*session())["refresh_token"], "earlier-refresh");
}

// The limit is checked after the services have answered but before the session is stored, so a
// refused sign-in leaves no credential behind.
TEST_F(SignInChain, TheAccountLimitSparesTheReplacementOfTheMicrosoftAccount) {
  std::vector<state::PlayerAccount> offline;
  // Counting names from p100 to p149 keeps them distinct and of equal length.
  for (int i = 0; i < 50; ++i) offline.push_back(offline_account("o" + std::to_string(i), "p" + std::to_string(100 + i)));
  set_accounts(offline, "o0");
  auto token = chain();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "最多保存 50 个账号，请先删除不再使用的账号。");
  EXPECT_EQ(store_->peek("microsoft-session"), std::nullopt);

  auto with_microsoft = offline;
  // Takes the place of one offline account, so the list is still at 50 but now holds the account
  // that the sign-in replaces.
  with_microsoft[20] = microsoft_account("OldName");
  set_accounts(with_microsoft, "o0");
  ASSERT_TRUE(chain());
  const auto saved = db();
  ASSERT_EQ(saved.accounts.size(), 50u);
  // The replaced account keeps index 20 and its id; only its details are renewed, and make_active
  // moves the choice away from o0.
  EXPECT_EQ(saved.accounts[20].id, "legacy-microsoft");
  EXPECT_EQ(saved.accounts[20].name, "Notch");
  EXPECT_EQ(saved.active_account_id, "legacy-microsoft");
}

// A missing expires_in and a negative one both fall back to 3600 seconds, so the stored expiry
// never lies in the past from the start.
TEST_F(SignInChain, ALoginWithoutLifetimeLastsAnHour) {
  server_.route(kGameHost, kLoginPath, json_reply({{"access_token", kGameToken}}));
  ASSERT_TRUE(chain());
  EXPECT_EQ((*session())["expires_at"], now() + 3600);
  server_.route(kGameHost, kLoginPath, json_reply({{"access_token", kGameToken}, {"expires_in", -5}}));
  ASSERT_TRUE(chain());
  EXPECT_EQ((*session())["expires_at"], now() + 3600);
}

// Starts from a stored session instead of a fresh token answer; a renewal runs through the same
// chain.
class EnsureToken : public SignInChain {
 protected:
  // Takes the expiry as JSON so that tests can store values of the wrong type.
  void store_session(const json& expires_at, const std::string& refresh = "stored-refresh") {
    store_->put("microsoft-session",
                json{{"access_token", "stored-game-token"}, {"expires_at", expires_at}, {"refresh_token", refresh}}.dump());
    state::reset_credentials_for_testing(store_);  // forget what the cache had seen
  }
};

// The border is strict: 121 seconds left reuses the stored token without a request, while exactly
// 120 renews it.
TEST_F(EnsureToken, ReusesATokenWithMoreThanTwoMinutesLeft) {
  store_session(now() + 121);
  EXPECT_EQ(ensure_microsoft_token(*state_), "stored-game-token");
  EXPECT_EQ(server_.count(kTokenPath), 0u);

  store_session(now() + 120);
  auto token = ensure_microsoft_token(*state_);
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(*token, kGameToken);
  // The form body is compared byte for byte: the stored refresh token is sent, and the space in
  // the scope is encoded as a plus sign.
  EXPECT_EQ(requests(kTokenPath).at(0).body,
            std::string("client_id=") + kClientId +
                "&grant_type=refresh_token&refresh_token=stored-refresh&scope=XboxLive.signin+offline_access");
}

TEST_F(EnsureToken, AnExpiryThatIsNoUnsignedNumberRenews) {
  // The string and the floating-point number would both lie in the far future if converted, so
  // reusing the token here would show that the type check had gone.
  for (const json& odd : {json("9999999999"), json(-1), json(nullptr), json(1.5e12)}) {
    store_session(odd);
    auto token = ensure_microsoft_token(*state_);
    ASSERT_TRUE(token) << odd.dump() << ": " << token.error();
    EXPECT_EQ(*token, kGameToken) << odd.dump();
  }
  // One token request for each of the four values, so none was served from the stored session.
  EXPECT_EQ(server_.count(kTokenPath), 4u);
}

// The chain finds no refresh token in the answer and takes the one from the session it is about to
// overwrite.
TEST_F(EnsureToken, ARenewalWithoutRefreshTokenKeepsTheStoredOne) {
  auto answer = token_answer();
  answer.erase("refresh_token");
  server_.route(kMsHost, kTokenPath, json_reply(answer));
  store_session(0);
  ASSERT_TRUE(ensure_microsoft_token(*state_));
  EXPECT_EQ((*session())["refresh_token"], "stored-refresh");
  EXPECT_EQ((*session())["access_token"], kGameToken);
}

// A renewal must not act like a new sign-in: the middle account keeps its place and "b" stays
// active.
TEST_F(EnsureToken, ARenewalKeepsTheAccountsPlaceAndTheActiveChoice) {
  set_accounts({offline_account("a", "Alex"), microsoft_account("OldName"), offline_account("b", "Bob")}, "b");
  store_session(0);
  ASSERT_TRUE(ensure_microsoft_token(*state_));
  const auto saved = db();
  ASSERT_EQ(saved.accounts.size(), 3u);
  EXPECT_EQ(saved.accounts[1].id, "legacy-microsoft");
  EXPECT_EQ(saved.accounts[1].name, "Notch") << "the player's current name is taken over";
  EXPECT_EQ(saved.active_account_id, "b");
  // The mirrored Microsoft account stays empty because an offline account is active.
  EXPECT_FALSE(saved.account);
}

// Walks through the checks in the order a session meets them: entry present, text parses, token
// usable, refresh token present, renewal accepted.
TEST_F(EnsureToken, BrokenOrIncompleteSessions) {
  EXPECT_EQ(ensure_microsoft_token(*state_).error(), "系统凭据库中没有这项凭据。");
  store_->put("microsoft-session", "not json");
  state::reset_credentials_for_testing(store_);
  EXPECT_EQ(ensure_microsoft_token(*state_).error(), "账户凭据损坏，请重新登录");
  // The expiry is far enough away to skip renewal, so the missing access token is what gets
  // reported.
  store_->put("microsoft-session", json{{"expires_at", now() + 1000}}.dump());
  state::reset_credentials_for_testing(store_);
  EXPECT_EQ(ensure_microsoft_token(*state_).error(), "账户令牌缺失");
  // An expiry of 0 leads to renewal, where the absent refresh token is reported and the absent
  // access token no longer matters.
  store_->put("microsoft-session", json{{"expires_at", 0}}.dump());
  state::reset_credentials_for_testing(store_);
  EXPECT_EQ(ensure_microsoft_token(*state_).error(), "刷新凭据缺失");
  // A complete but expired session reaches the token endpoint, whose refusal is passed on with its
  // status.
  store_session(0);
  server_.route(kMsHost, kTokenPath, json_reply({{"error", "invalid_grant"}}, 400));
  EXPECT_EQ(ensure_microsoft_token(*state_).error(), "刷新 Microsoft 账户失败（HTTP 400）");
}

}  // namespace
}  // namespace quendari::accounts
