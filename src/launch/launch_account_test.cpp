// Who plays: the identity a launch settles for each account kind, with the
// Microsoft services played by loopback fakes.
#include <gtest/gtest.h>

#include "accounts/accounts_test_support.hpp"
#include "core/offline_uuid.hpp"
#include "launch/launch_identity.hpp"

namespace quendari::launch {
namespace {

using nlohmann::json;
using namespace accounts::testing;

class LaunchAccount : public MicrosoftTest {
 protected:
  std::int64_t now() { return clock_->now().time_since_epoch() / std::chrono::seconds(1); }
  // The reset follows the put, so a session stored midway through a test is the one the next
  // settle reads.
  void store_session(std::int64_t expires_at) {
    store_->put("microsoft-session",
                json{{"access_token", "stored-game-token"}, {"expires_at", expires_at}, {"refresh_token", "r"}}.dump());
    state::reset_credentials_for_testing(store_);
  }
  // The account goes into the configuration as well as the context, because an online Microsoft
  // launch looks it up there again by id.
  LaunchContext context_for(const state::PlayerAccount& account, bool online) {
    set_accounts({account}, account.id);
    LaunchContext ctx;
    ctx.account = account;
    ctx.online = online;
    return ctx;
  }
};

TEST_F(LaunchAccount, MicrosoftTokenIsReusedUntilTwoMinutesAreLeftThenRenewed) {
  auto ctx = context_for(microsoft_account("Stored"), true);
  // Pins the edge: with 121 seconds left the token is used without a request to the token path,
  // with 120 left it is renewed.
  store_session(now() + 121);
  ASSERT_TRUE(settle_account(*state_, ctx));
  EXPECT_EQ(ctx.auth_access_token, "stored-game-token");
  EXPECT_EQ(ctx.user_type, "msa");
  EXPECT_EQ(ctx.auth_player_name, "Stored");
  EXPECT_EQ(server_.count(kTokenPath), 0u);

  store_session(now() + 120);
  auto renewed = settle_account(*state_, ctx);
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(ctx.auth_access_token, kGameToken);
  EXPECT_EQ(server_.count(kTokenPath), 1u);
  // The renewal rewrote the account; the launch plays the name it now has.
  EXPECT_EQ(ctx.auth_player_name, "Notch");
  EXPECT_EQ(ctx.auth_uuid, "069a79f444e94726a5befca90e38aaf5");
}

TEST_F(LaunchAccount, MicrosoftWhileOfflineKeepsTheStoredIdentityWithoutAToken) {
  auto ctx = context_for(microsoft_account("Stored"), false);
  store_session(now() - 10);  // expired: online this would renew
  ASSERT_TRUE(settle_account(*state_, ctx));
  EXPECT_EQ(ctx.auth_access_token, "0");
  EXPECT_EQ(ctx.user_type, "legacy");
  EXPECT_EQ(ctx.auth_uuid, "ms-uuid");
  // No request at all shows that the session's expiry is not acted on while offline.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(LaunchAccount, OfflinePlayerGetsTheOfflineUuid) {
  // The context is online, yet an offline account takes no token; its UUID is computed from the
  // name and replaces the stored one.
  auto ctx = context_for(offline_account("off-1", "Alex"), true);
  ASSERT_TRUE(settle_account(*state_, ctx));
  EXPECT_EQ(ctx.auth_uuid, offline_uuid("Alex"));
  EXPECT_EQ(ctx.auth_access_token, "0");
  EXPECT_EQ(ctx.user_type, "legacy");
  EXPECT_TRUE(ctx.agent_args.empty());
}

TEST_F(LaunchAccount, ARemovedMicrosoftAccountEndsTheLaunch) {
  auto ctx = context_for(microsoft_account("Stored"), true);
  store_session(now() + 3600);
  // Removed after the context was made, with a token good for an hour, so the refusal comes from
  // the reread and not from a renewal.
  set_accounts({}, std::nullopt);
  auto refused = settle_account(*state_, ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "账号已被移除");
}

}  // namespace
}  // namespace quendari::launch
