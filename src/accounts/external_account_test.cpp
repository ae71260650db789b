/*
 * Tests external sign-in in its two steps, login and save, plus cancel, against a fake
 * authentication server, credential store and clock. Login leaves a pending entry whose id save
 * consumes, so a test that saves again needs a new login. Save refreshes the token when no
 * character was selected, stores the credential, then writes the account record. Besides the
 * answers, the tests check request counts, the saved list and the store, to show what a failure
 * left behind.
 */
#include <gtest/gtest.h>

#include "accounts/auth_server_test_support.hpp"
#include "accounts/external_account_commands.hpp"
#include "accounts/external_login.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;
using namespace testing;

constexpr const char* kLimit = "最多保存 50 个账号，请先删除不再使用的账号。";
constexpr const char* kExpired = "登录状态已过期，请重新登录。";

class ExternalAccounts : public AuthServerTest {
 protected:
  // The default name has spaces around it, so each login that uses it also covers trimming.
  Result<nlohmann::ordered_json> login(const std::string& username = " player@example.test ",
                                       const std::string& password = kPassword,
                                       std::optional<std::string> target = std::nullopt,
                                       std::optional<std::string> server = std::nullopt) {
    json args{{"server", server.value_or(root())}, {"username", username}, {"password", password}};
    if (target) args["targetId"] = *target;
    auto c = ctx();
    return external_account_login(c, args);
  }
  Result<nlohmann::ordered_json> save(const std::string& login_id, const std::string& profile_id) {
    auto c = ctx();
    return save_external_account(c, json{{"loginId", login_id}, {"profile", profile_id}});
  }
  std::string login_id(const Result<nlohmann::ordered_json>& answer) {
    EXPECT_TRUE(answer) << answer.error();
    return answer ? (*answer)["login_id"].get<std::string>() : std::string();
  }
  // Signs in and saves the given character; the new account's id.
  std::string add(const std::string& profile_id, const std::string& name) {
    // The default sign-in selects no character, so saving one asks for a refresh, and its reply
    // has to be queued before save.
    server_.script("", kRefreshPath, {json_reply(refresh_answer(profile_id, name))});
    auto view = save(login_id(login()), profile_id);
    EXPECT_TRUE(view) << view.error();
    return view ? (*view)["active_account_id"].get<std::string>() : std::string();
  }
  // Matches what a default login for Alice would save, so it can stand in for an earlier sign-in.
  state::PlayerAccount account_for(std::string id) {
    return {std::move(id), "yggdrasil", "Alice", kAliceId, root(), "Example Skins", "player@example.test"};
  }
};

TEST_F(ExternalAccounts, InputOutsideTheLimitsNeverLeavesTheMachine) {
  // The two long values are one byte over their limits of 256 and 1024; the last check of the test
  // shows that exactly those limits pass.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"   ", kPassword}, {std::string(257, 'u'), kPassword}, {"player", ""}, {"player", std::string(1025, 'p')}};
  for (const auto& [user, password] : refused) {
    auto answer = login(user, password);
    ASSERT_FALSE(answer) << user.size() << "/" << password.size();
    EXPECT_EQ(answer.error(), "请填写账号和密码。");
  }
  EXPECT_TRUE(server_.requests().empty()) << "not even the online check";
  EXPECT_TRUE(login(std::string(256, 'u'), std::string(1024, 'p')));
}

TEST_F(ExternalAccounts, LoginOffersTheCharactersAndAuthenticatesAsTheProtocolSays) {
  auto answer = login();
  ASSERT_TRUE(answer) << answer.error();
  // A UUID with its dashes has 36 characters.
  EXPECT_EQ((*answer)["login_id"].get<std::string>().size(), 36u);
  auto rest = *answer;
  // The random id is taken out so that the rest can be compared as text, which also fixes the
  // order of the keys.
  rest.erase("login_id");
  EXPECT_EQ(rest.dump(), R"({"profiles":[{"id":")" + std::string(kAliceId) + R"(","name":"Alice"},{"id":")" + kBobId +
                             R"(","name":"Bob_2"}],"server_name":"Example Skins","server_url":")" + root() + "\"}");
  const auto sent = json::parse(requests(kAuthenticatePath).at(0).body);
  EXPECT_EQ(sent["agent"], (json{{"name", "Minecraft"}, {"version", 1}}));
  // The spaces around the default name must be gone before it is sent.
  EXPECT_EQ(sent["username"], "player@example.test");
  EXPECT_EQ(sent["password"], kPassword);
  EXPECT_EQ(sent["requestUser"], true);
  const auto client_token = sent["clientToken"].get<std::string>();
  // The client token is a UUID without dashes, so 32 lower-case hex digits remain.
  EXPECT_EQ(client_token.size(), 32u);
  EXPECT_EQ(client_token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(ExternalAccounts, TheAccountLimitIsCheckedBeforeDiscoveryUnlessReSigningIn) {
  std::vector<state::PlayerAccount> many;
  // 49 offline accounts and one external one make exactly the 50 allowed.
  for (int i = 0; i < 49; ++i) many.push_back(offline_account("o" + std::to_string(i), "p" + std::to_string(100 + i)));
  many.push_back(account_for("ext"));
  set_accounts(many, "o0");
  EXPECT_EQ(login().error(), kLimit);
  // The refusal comes before the typed address is contacted.
  EXPECT_EQ(server_.count(kApiPath), 0u);
  // Renewing ext adds no account, so the full list does not matter.
  EXPECT_TRUE(login(" player@example.test", kPassword, "ext"));
}

TEST_F(ExternalAccounts, AReSignInMustKeepServerAndLoginName) {
  // The offline account is there to show that an existing id of another kind is refused as if it
  // had been removed.
  set_accounts({account_for("ext"), offline_account("off", "Offline")}, "ext");
  EXPECT_EQ(login("other@example.test", kPassword, "ext").error(), "重新登录时不能更换认证服务或账号，请另行添加。");
  EXPECT_EQ(login("player@example.test", kPassword, "ext", origin() + "/other/").error(),
            "重新登录时不能更换认证服务或账号，请另行添加。");
  EXPECT_EQ(login("player@example.test", kPassword, "off").error(), "原账号已被移除");
  EXPECT_EQ(login("player@example.test", kPassword, "gone").error(), "原账号已被移除");
  // All four refusals above happened without discovery.
  EXPECT_EQ(server_.count(kApiPath), 0u);
  // Only the account's own character is offered again.
  auto answer = login("player@example.test", kPassword, "ext");
  ASSERT_TRUE(answer) << answer.error();
  // The server lists Alice and Bob, and the account belongs to Alice, so one is left.
  EXPECT_EQ((*answer)["profiles"].size(), 1u);
  EXPECT_EQ((*answer)["profiles"][0]["id"], kAliceId);
}

TEST_F(ExternalAccounts, TheSelectedCharacterIsOfferedAloneEvenWhenNotListed) {
  auto answer = authenticate_answer();
  // Carol is not in the server's list, and her id comes in upper case with dashes; the offer shows
  // it in lower case without them.
  answer["selectedProfile"] = profile("CCCCCCCC-DDDD-EEEE-FFFF-000000000000", "Carol");
  server_.route("", kAuthenticatePath, json_reply(answer));
  auto offered = login();
  ASSERT_TRUE(offered) << offered.error();
  EXPECT_EQ((*offered)["profiles"].dump(), R"([{"id":"ccccccccddddeeeeffff000000000000","name":"Carol"}])");
}

TEST_F(ExternalAccounts, AtMostFiftyCharactersAreOffered) {
  auto answer = authenticate_answer();
  answer["availableProfiles"] = json::array();
  for (int i = 0; i < 60; ++i) {
    // 32 hex digits and the terminating zero.
    char id[33];
    // Padding with zeros to 32 digits gives each character a different id of valid length.
    std::snprintf(id, sizeof id, "%032x", i + 1);
    answer["availableProfiles"].push_back(profile(id, "Player_" + std::to_string(i)));
  }
  server_.route("", kAuthenticatePath, json_reply(answer));
  auto offered = login();
  ASSERT_TRUE(offered) << offered.error();
  EXPECT_EQ((*offered)["profiles"].size(), 50u);
  // The cut keeps the order of the server: Player_0 to Player_49 stay and the last ten go.
  EXPECT_EQ((*offered)["profiles"][49]["name"], "Player_49");
}

TEST_F(ExternalAccounts, AuthenticateAnswersThatCannotSignIn) {
  // Covers a missing, empty and overlong access token, 8193 bytes being one above the limit, then
  // an empty character list, a selected character without an id and a name with a hyphen.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"clientToken", "c"}}, "认证服务没有返回有效登录令牌"},
      {{{"accessToken", ""}}, "认证服务没有返回有效登录令牌"},
      {{{"accessToken", std::string(8193, 't')}}, "认证服务没有返回有效登录令牌"},
      {{{"accessToken", "t"}, {"availableProfiles", json::array()}},
       "此账号没有可用角色，请先在认证站创建角色，或检查原角色是否仍然存在。"},
      {{{"accessToken", "t"}, {"selectedProfile", {{"name", "Alice"}}}}, "角色 UUID 缺失"},
      {{{"accessToken", "t"}, {"availableProfiles", {profile(kAliceId, "A-lice")}}}, "认证服务返回的角色名无效"},
  };
  for (const auto& [answer, message] : cases) {
    server_.route("", kAuthenticatePath, json_reply(answer));
    auto offered = login();
    ASSERT_FALSE(offered) << answer.dump();
    EXPECT_EQ(offered.error(), message);
  }
  // Status 403 is reported as wrong credentials, separately from answers that are merely
  // incomplete.
  server_.route("", kAuthenticatePath, json_reply({{"error", "ForbiddenOperationException"}}, 403));
  EXPECT_EQ(login().error(), "登录凭据无效或已过期，请检查账号和密码后重新登录。");
}

TEST_F(ExternalAccounts, AFifthPendingSignInDropsTheFourBefore) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(login_id(login()));
  auto held = lock_pending_external_logins(*app_);
  ASSERT_TRUE(held);
  // Four entries fill the table, so the fifth sign-in clears it and then adds its own, leaving
  // one.
  EXPECT_EQ((*held)->size(), 1u);
  EXPECT_TRUE((*held)->contains(ids[4]));
}

TEST_F(ExternalAccounts, ExpiredEntriesGoFirstAndTheRestStay) {
  const auto first = login_id(login());
  // At 300 seconds the first entry is expired.
  clock_->advance(300);
  std::vector<std::string> fresh;
  // The first of these drops the expired entry, so the table grows from one to four. If it were
  // still counted, the fourth login would find the table full and clear it, leaving one.
  for (int i = 0; i < 4; ++i) fresh.push_back(login_id(login()));
  auto held = lock_pending_external_logins(*app_);
  ASSERT_TRUE(held);
  EXPECT_EQ((*held)->size(), 4u);
  EXPECT_FALSE((*held)->contains(first));
}

TEST_F(ExternalAccounts, APendingSignInLastsTwoHundredNinetyNineSecondsAndWorksOnce) {
  const auto late = login_id(login());
  clock_->advance(300);
  // The age of 300 seconds is the first one refused; 299 below is the last that works.
  EXPECT_EQ(save(late, kAliceId).error(), kExpired);
  EXPECT_EQ(save(late, kAliceId).error(), kExpired);

  const auto in_time = login_id(login());
  clock_->advance(299);
  server_.script("", kRefreshPath, {json_reply(refresh_answer(kAliceId, "Alice"))});
  ASSERT_TRUE(save(in_time, kAliceId));
  // A successful save has used the entry up, so repeating it looks the same as an expired one.
  EXPECT_EQ(save(in_time, kAliceId).error(), kExpired);

  const auto wrong = login_id(login());
  // This character was never offered. The entry is taken out before the choice is checked, so a
  // wrong choice costs a new login.
  EXPECT_EQ(save(wrong, "ffffffffffffffffffffffffffffffff").error(), "请选择此次登录返回的角色");
  EXPECT_EQ(save(wrong, kAliceId).error(), kExpired) << "consumed by the failure";
}

TEST_F(ExternalAccounts, SavingTheAlreadySelectedCharacterNeedsNoRefresh) {
  auto answer = authenticate_answer();
  // With Bob selected, the access token already belongs to him and can be stored as it is.
  answer["selectedProfile"] = profile(kBobId, "Bob_2");
  server_.route("", kAuthenticatePath, json_reply(answer));
  auto view = save(login_id(login()), kBobId);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(server_.count(kRefreshPath), 0u);
  const auto saved = db().accounts.back();
  // The id is random, so it is taken from the saved account, and the other fields are compared
  // with fixed values.
  EXPECT_EQ(saved, (state::PlayerAccount{saved.id, "yggdrasil", "Bob_2", kBobId, root(), "Example Skins",
                                         "player@example.test"}));
  EXPECT_EQ((*view)["active_account_id"], saved.id);
  // The credential holds the client token the server answered with, not the one the launcher sent.
  EXPECT_EQ(store_->peek("external-account-" + saved.id),
            std::string(R"({"accessToken":")") + kAccessToken + R"(","clientToken":")" + kServerClientToken + "\"}");
}

TEST_F(ExternalAccounts, AnotherCharacterIsBoundByARefresh) {
  const auto id = login_id(login());
  // The refresh answers with another name than the login offered, so the test can tell which of
  // them is saved.
  server_.script("", kRefreshPath, {json_reply(refresh_answer(kBobId, "Bobby"))});
  auto view = save(id, kBobId);
  ASSERT_TRUE(view) << view.error();
  // The request names the character as it was offered, Bob_2, together with the token pair from
  // the login.
  EXPECT_EQ(json::parse(requests(kRefreshPath).at(0).body),
            (json{{"accessToken", kAccessToken},
                  {"clientToken", kServerClientToken},
                  {"selectedProfile", profile(kBobId, "Bob_2")},
                  {"requestUser", true}}));
  const auto saved = db().accounts.back();
  EXPECT_EQ(saved.name, "Bobby") << "the name the server confirmed";
  // The token from the login is replaced by the one from the refresh, which is bound to Bob.
  EXPECT_EQ(json::parse(*store_->peek("external-account-" + saved.id))["accessToken"], kRefreshedToken);
}

TEST_F(ExternalAccounts, RefreshAnswersThatSaveNothing) {
  // In order: another character than the chosen one, a name that is too short, no selected
  // character, and no access token.
  const std::vector<std::pair<json, std::string>> cases = {
      {refresh_answer(kAliceId, "Alice"), "认证站返回了不同角色，账号未保存。"},
      {refresh_answer(kBobId, "B"), "角色名无效"},
      {{{"accessToken", "t"}}, "角色 UUID 缺失"},
      {{{"clientToken", "c"}, {"selectedProfile", profile(kBobId, "Bob_2")}}, "认证令牌缺失"},
  };
  for (const auto& [answer, message] : cases) {
    // Each case signs in anew, because the failed save before it used up its pending entry.
    const auto id = login_id(login());
    server_.script("", kRefreshPath, {json_reply(answer)});
    auto view = save(id, kBobId);
    ASSERT_FALSE(view) << answer.dump();
    EXPECT_EQ(view.error(), message);
  }
  EXPECT_TRUE(db().accounts.empty());
  // The answer is checked before the store is touched, so no credential has to be taken back.
  EXPECT_EQ(store_->stores.load(), 0);
}

TEST_F(ExternalAccounts, SigningInAgainReplacesTheAccountInPlace) {
  set_accounts({offline_account("first", "First")}, "first");
  const auto id = add(kAliceId, "Alice");
  // The account is put between two others and made inactive, so a replacement that moved it to the
  // end, or did not activate it, would show.
  set_accounts({offline_account("first", "First"), db().accounts.back(), offline_account("last", "Last")}, "last");
  // Without targetId: found by server, login name and character.
  EXPECT_EQ(add(kAliceId, "Alice_New"), id);
  // With targetId.
  server_.script("", kRefreshPath, {json_reply(refresh_answer(kAliceId, "Alice_3"))});
  // With a target the account is known by id, but the result has to be the same: same place, new
  // name, active.
  auto view = save(login_id(login("player@example.test", kPassword, id)), kAliceId);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(ids(), (std::vector<std::string>{"first", id, "last"}));
  EXPECT_EQ(db().accounts[1].name, "Alice_3");
  EXPECT_EQ(db().active_account_id, id);
}

TEST_F(ExternalAccounts, AReSignInThatFindsAnotherAccountSavesNothing) {
  set_accounts({account_for("ext")}, "ext");
  // The pending entry remembers ext as its target and offers Alice.
  const auto id = login_id(login("player@example.test", kPassword, "ext"));
  // Meanwhile the account's character changed hands.
  set_accounts({offline_account("o", "Other"), account_for("ext")}, "o");
  {
    // Changes the account in memory between login and save: ext now belongs to Bob, while the
    // sign-in was made for Alice, so save must not overwrite it.
    auto config = state_->config.lock();
    (**config).accounts[1].uuid = kBobId;
  }
  server_.script("", kRefreshPath, {json_reply(refresh_answer(kAliceId, "Alice"))});
  EXPECT_EQ(save(id, kAliceId).error(), "原账号已变更，请重新添加。");
}

TEST_F(ExternalAccounts, ANewAccountWhoseRecordFailsLosesItsTokenAgain) {
  const auto id = login_id(login());
  server_.script("", kRefreshPath, {json_reply(refresh_answer(kBobId, "Bob_2"))});
  // Set after the login, because discovery writes its cache file through the same atomic write and
  // would meet the fault first.
  state::inject_atomic_write_fault(state::AtomicWriteStep::rename, ENOSPC);
  auto view = save(id, kBobId);
  ASSERT_FALSE(view);
  EXPECT_TRUE(view.error().starts_with("登录已完成，但账号记录保存失败：")) << view.error();
  EXPECT_TRUE(view.error().ends_with("。请重新登录。"));
  // ENOSPC is error 28, and the cause has to remain readable within the longer message.
  EXPECT_NE(view.error().find("os error 28"), std::string::npos);
  // One store and one removal show the order: the credential is written first and taken back when
  // the record fails, so no token is left without an account.
  EXPECT_EQ(store_->stores.load(), 1);
  EXPECT_EQ(store_->removes.load(), 1);
  EXPECT_TRUE(db().accounts.empty());
}

TEST_F(ExternalAccounts, AnExistingAccountKeepsItsTokenWhenTheRecordFails) {
  const auto id = add(kAliceId, "Alice");
  // This second login finds the same account at save time, without naming it as a target.
  const auto login_again = login_id(login());
  server_.script("", kRefreshPath, {json_reply(refresh_answer(kAliceId, "Alice"))});
  state::inject_atomic_write_fault(state::AtomicWriteStep::rename, ENOSPC);
  ASSERT_FALSE(save(login_again, kAliceId));
  // Here the account still exists with its old record, so removing the credential would leave it
  // without a token.
  EXPECT_TRUE(store_->peek("external-account-" + id));
}

TEST_F(ExternalAccounts, CancelForgetsAPendingSignIn) {
  auto c = ctx();
  // Cancelling an id that does not exist succeeds with null, so cancelling twice does no harm.
  auto answer = cancel_external_login(c, json{{"loginId", "never-there"}});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  const auto id = login_id(login());
  ASSERT_TRUE(cancel_external_login(c, json{{"loginId", id}}));
  EXPECT_EQ(save(id, kAliceId).error(), kExpired);
  // With the lock broken, cancel still reports success, while login has to fail because it cannot
  // store its pending entry.
  external_logins(*app_).pending.mark_broken();
  EXPECT_TRUE(cancel_external_login(c, json{{"loginId", id}}));
  EXPECT_EQ(login().error(), "登录状态锁定失败");
}

// One whole sign-in, then a look everywhere the launcher writes.
TEST_F(ExternalAccounts, PasswordAndTokensStayOutOfEverythingButTheirCredential) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Collects the answers of all commands, errors included, as these are what the caller gets to
  // see.
  std::string seen;
  auto offered = login();
  seen += offered ? offered->dump() : offered.error();
  // The first refresh fails with an error text that contains the access token, so a message
  // quoting the server would give it away. The second one succeeds.
  server_.script("", kRefreshPath,
                 {json_reply({{"error", kAccessToken}}, 500), json_reply(refresh_answer(kBobId, "Bob_2"))});
  auto failed = save(login_id(offered), kBobId);
  seen += failed ? failed->dump() : failed.error();
  // The failed save used up the first sign-in, so a second is needed to reach a stored account.
  auto view = save(login_id(login()), kBobId);
  seen += view ? view->dump() : view.error();
  ASSERT_TRUE(view) << view.error();
  const std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

  // Each value is searched for in the answers, the captured output, the emitted events and all
  // files below the data directory.
  for (const std::string secret : {kPassword, kAccessToken, kRefreshedToken, kServerClientToken}) {
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    for (const auto& [event, payload] : app_->events()) {
      EXPECT_EQ(payload.dump().find(secret), std::string::npos) << event;
    }
    // This covers state.json as well as the service metadata cached during discovery.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state_->data_dir)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(read_file(entry.path()).find(secret), std::string::npos) << entry.path();
    }
  }
  const auto saved = db().accounts.back();
  const auto credential = json::parse(*store_->peek("external-account-" + saved.id));
  // The tokens must be in the credential, which shows that they were really in use during the
  // search above. The password is not part of it.
  EXPECT_EQ(credential, (json{{"accessToken", kRefreshedToken}, {"clientToken", kServerClientToken}}));
}

}  // namespace
}  // namespace quendari::accounts
