/*
 * Checks the credential cache over an in-memory store that counts its calls, so a test can tell a
 * cached answer from a fresh one. The fixture puts a new store and an empty cache in place before
 * each test and goes back to the system store afterwards. Tests change the store directly, or make
 * it fail, and then check which outcome the cache still gives.
 */
#include "state/credentials.hpp"

#include <gtest/gtest.h>

#include "platform/memory_secret_store.hpp"

namespace quendari::state {
namespace {

constexpr const char* unavailable =
    "无法访问系统凭据库。请解锁钥匙串并允许 Quendari 访问，然后重新打开启动器；已有密钥不会被替换。";
constexpr const char* missing = "系统凭据库中没有这项凭据。";
constexpr const char* write_failed = "保存系统凭据失败，请解锁系统凭据库并允许访问。";

class Credentials : public ::testing::Test {
 protected:
  void SetUp() override { reset_credentials_for_testing(store); }
  void TearDown() override { reset_credentials_for_testing(nullptr); }
  // GoogleTest builds a new fixture object for each test, so the store is empty and its counters
  // start at zero. The registry shares ownership of it until the teardown.
  std::shared_ptr<platform::MemorySecretStore> store = std::make_shared<platform::MemorySecretStore>();
};

TEST_F(Credentials, MissingEntryThenWriteAnswersTheNewSecretWithoutAskingAgain) {
  auto first = read_credential("provider-key");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, std::nullopt);
  EXPECT_EQ(require_credential("provider-key").error(), missing);
  EXPECT_FALSE(credential_exists("provider-key"));
  // Three reads have run, but the first cached Missing and the other two were answered from that.
  EXPECT_EQ(store->gets, 1);

  ASSERT_TRUE(write_credential("provider-key", "sk-new"));
  EXPECT_EQ(store->peek("provider-key"), "sk-new");
  EXPECT_EQ(require_credential("provider-key").value(), "sk-new");
  EXPECT_TRUE(credential_exists("provider-key"));
  // The write put the new secret into the cache itself, so the reads after it needed no further
  // get.
  EXPECT_EQ(store->gets, 1);
}

TEST_F(Credentials, StoreIsAskedOncePerName) {
  store->put("microsoft-session", "{\"token\":1}");
  EXPECT_EQ(read_credential("microsoft-session").value(), "{\"token\":1}");
  // This put goes past the cache, so the next read must still give the first value.
  store->put("microsoft-session", "changed behind our back");
  EXPECT_EQ(read_credential("microsoft-session").value(), "{\"token\":1}");
  EXPECT_EQ(read_credential("provider-key").value(), std::nullopt);
  // Two names make two gets, although three reads were made.
  EXPECT_EQ(store->gets, 2);
}

TEST_F(Credentials, UnavailableSticksUntilTheLauncherWritesTheEntry) {
  store->put("provider-key", "sk-old");
  // This detail never reaches the caller, who gets the fixed text for an unreachable store.
  store->set_failure("Cannot autolaunch D-Bus without X11 $DISPLAY");
  EXPECT_EQ(read_credential("provider-key").error(), unavailable);
  // The store works again from here, yet the reads below still fail because the cached outcome is
  // not asked anew.
  store->set_failure(std::nullopt);
  EXPECT_EQ(read_credential("provider-key").error(), unavailable);
  EXPECT_EQ(require_credential("provider-key").error(), unavailable);
  EXPECT_FALSE(credential_exists("provider-key"));
  EXPECT_EQ(store->gets, 1);

  ASSERT_TRUE(write_credential("provider-key", "sk-fresh"));
  EXPECT_EQ(read_credential("provider-key").value(), "sk-fresh");
}

TEST_F(Credentials, FailedWriteKeepsTheEarlierOutcome) {
  // One name is cached as missing and the other as found, so the failed writes below are tried
  // against both outcomes.
  EXPECT_EQ(read_credential("provider-key").value(), std::nullopt);  // cached as missing
  store->put("microsoft-session", "session");
  EXPECT_EQ(read_credential("microsoft-session").value(), "session");

  store->set_failure("The collection is locked");
  EXPECT_EQ(write_credential("provider-key", "sk-new").error(), write_failed);
  EXPECT_EQ(write_credential("microsoft-session", "other").error(), write_failed);
  store->set_failure(std::nullopt);

  EXPECT_EQ(read_credential("provider-key").value(), std::nullopt);
  EXPECT_EQ(read_credential("microsoft-session").value(), "session");
  EXPECT_EQ(store->peek("provider-key"), std::nullopt);
}

TEST_F(Credentials, SecretLengthIsLimitedInUtf16Units) {
  auto repeat = [](std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
  };
  struct Case {
    std::string secret;
    bool fits;
  };
  // The limit is 1280 units. 640 keys at two units each reach exactly 1280 and fit, and one more
  // "a" makes 1281. 1280 of the three-byte characters take 3840 bytes and still fit, so bytes are
  // not what is counted.
  const Case cases[] = {
      {repeat("a", 1280), true},
      {repeat("a", 1281), false},
      {repeat("中", 1280), true},  // three UTF-8 bytes, one UTF-16 unit each
      {repeat("中", 1281), false},
      {repeat("🔑", 640), true},  // a surrogate pair each
      {repeat("🔑", 640) + "a", false},
      {"", true},
      {"\xFF", false},  // not text
  };
  for (const auto& c : cases) {
    // Each round gets an empty cache, but the store and its counters carry on, which is why the
    // count is taken anew before each write.
    reset_credentials_for_testing(store);
    const int stores_before = store->stores;
    auto written = write_credential("provider-key", c.secret);
    EXPECT_EQ(written.has_value(), c.fits) << c.secret.size();
    if (c.fits) {
      EXPECT_EQ(read_credential("provider-key").value(), c.secret);
    } else {
      EXPECT_EQ(written.error(), write_failed);
      EXPECT_EQ(store->stores, stores_before) << "an oversized secret must not reach the store";
    }
  }
}

TEST_F(Credentials, DeleteRecordsMissingOrUnavailable) {
  store->put("external-account-a1", "tokens");
  EXPECT_EQ(read_credential("external-account-a1").value(), "tokens");
  ASSERT_TRUE(delete_credential("external-account-a1"));
  EXPECT_EQ(store->peek("external-account-a1"), std::nullopt);
  EXPECT_EQ(read_credential("external-account-a1").value(), std::nullopt);
  ASSERT_TRUE(delete_credential("never-stored"));  // nothing there counts as removed
  EXPECT_EQ(read_credential("never-stored").value(), std::nullopt);
  // Only the very first read reached the store; the reads after the deletes were answered by the
  // Missing they had recorded.
  EXPECT_EQ(store->gets, 1);

  store->put("microsoft-session", "session");
  store->set_failure("Permission denied");
  EXPECT_EQ(delete_credential("microsoft-session").error(), "无法从系统凭据库移除凭据。请检查系统授权。");
  store->set_failure(std::nullopt);
  // The store is reachable again and still holds the session, but the refused delete left
  // Unavailable in the cache.
  EXPECT_EQ(read_credential("microsoft-session").error(), unavailable);
  EXPECT_EQ(store->peek("microsoft-session"), "session");
  // A delete asks the store whatever is cached, so it is a way out of a cached Unavailable.
  ASSERT_TRUE(delete_credential("microsoft-session"));
  EXPECT_EQ(read_credential("microsoft-session").value(), std::nullopt);
}

TEST_F(Credentials, PoisonedCacheLockIsReportedNeverACrash) {
  // The mark lasts until the next reset, which the teardown does.
  poison_credential_cache_for_testing();
  EXPECT_EQ(read_credential("provider-key").error(), "凭据缓存锁定失败");
  EXPECT_EQ(require_credential("provider-key").error(), "凭据缓存锁定失败");
  EXPECT_EQ(write_credential("provider-key", "sk").error(), "凭据缓存锁定失败");
  EXPECT_EQ(delete_credential("provider-key").error(), "凭据缓存锁定失败");
  EXPECT_FALSE(credential_exists("provider-key"));
  // The lock is taken before anything else, so no get, store or remove may have happened.
  EXPECT_EQ(store->gets + store->stores + store->removes, 0);
}

TEST_F(Credentials, EntryNamesTheServiceAndAnUnusableNameIsNotCached) {
  auto entry = credential_entry("provider-key");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->service, "app.tolvaren.launcher");
  EXPECT_EQ(entry->user, "provider-key");
  EXPECT_EQ(entry->label, "provider-key.app.tolvaren.launcher");

  // The length 15 covers the 14 characters of "backup-master-" and the one byte that is not valid
  // UTF-8.
  const std::string bad("backup-master-\xFF", 15);
  auto refused = read_credential(bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("无法打开系统凭据库：")) << refused.error();
  EXPECT_TRUE(write_credential(bad, "seed").error().starts_with("无法打开系统凭据库："));
  EXPECT_TRUE(delete_credential(bad).error().starts_with("无法打开系统凭据库："));
  EXPECT_EQ(store->gets + store->stores + store->removes, 0);
  // The guard holds the lock to the end of the test body and is gone before the teardown swaps the
  // cache.
  auto cache = credential_cache();
  ASSERT_TRUE(cache.has_value());
  EXPECT_TRUE((*cache)->outcomes.empty());
}

TEST_F(Credentials, TheCallersBoundReachesTheStore) {
  (void)read_credential("provider-key", credential_wait_at_once);
  EXPECT_EQ(store->last_wait_ms, 2000);
  (void)write_credential("provider-key", "sk");
  // A write is used for the default bound because it always goes to the store, while a second read
  // of this name would be answered from the cache.
  EXPECT_EQ(store->last_wait_ms, credential_wait.count());
}

}  // namespace
}  // namespace quendari::state
