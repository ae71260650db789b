/*
 * Checks which secrets are collected from a credential store held in memory and how they are
 * masked in typical lines. The fixture fills the store and the account list, held_secrets turns
 * them into the list, and the last test feeds that list to redact_secrets. The store and the
 * built-in key are process-wide settings, so they are put back after each test.
 */
#include "assistant/ai_chat/held_secrets.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "assistant/ai_client.hpp"
#include "platform/memory_secret_store.hpp"
#include "state/credentials.hpp"

namespace quendari::ai_chat {
namespace {

constexpr const char* kAccess = "mc-access-Z9q8W7e6R5t4Y3u2";
constexpr const char* kRefresh = "M.C512_BAY.0.U.-refresh-Qw3rTy";
constexpr const char* kExternalAccess = "ext.access.7d1c0b9a8f";
constexpr const char* kClient = "c0ffee00c0ffee00c0ffee00c0ffee00";
constexpr const char* kProvider = "pk-provider-4455667788";

class HeldSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<platform::MemorySecretStore>();
    state::reset_credentials_for_testing(store_);
    store_->put("provider-key", kProvider);
    store_->put("microsoft-session",
                fmt::format(R"({{"access_token":"{}","expires_at":1,"refresh_token":"{}"}})", kAccess, kRefresh));
    store_->put("external-account-e1",
                fmt::format(R"({{"accessToken":"{}","clientToken":"{}"}})", kExternalAccess, kClient));
    // The lock lasts until SetUp returns. It must be free again before a test calls held_secrets,
    // which takes the same lock.
    auto config = state_.config.lock();
    (**config).accounts.push_back({"e1", "yggdrasil", "Steve", "", "https://auth.example.test", "", ""});
    (**config).accounts.push_back({"o1", "offline", "Alex", "", "", "", ""});
  }
  void TearDown() override {
    // Without this reset the key set by one test would show up in the lists of later ones.
    assistant::set_builtin_ai_key_for_testing(std::nullopt);
    state::reset_credentials_for_testing(nullptr);
  }

  std::shared_ptr<platform::MemorySecretStore> store_;
  state::AppState state_;
};

TEST_F(HeldSecrets, CollectsTheKeysAndEveryAccountToken) {
  assistant::set_builtin_ai_key_for_testing("builtin-key-000111222");
  auto secrets = held_secrets(state_);
  // Longest first, so a secret inside another never splits it.
  for (std::size_t i = 1; i < secrets.size(); ++i) EXPECT_GE(secrets[i - 1].size(), secrets[i].size());
  std::ranges::sort(secrets);
  // The offline account adds nothing here. The four tokens come from the two JSON entries, and
  // "expires_at" is skipped because it is not a token member.
  std::vector<std::string> expected = {kRefresh, kClient, kAccess, "builtin-key-000111222", kExternalAccess, kProvider};
  std::ranges::sort(expected);
  EXPECT_EQ(secrets, expected);
}

TEST_F(HeldSecrets, AnUnreadableStoreHoldsNothingToMask) {
  // Each failed read is left out instead of reported. The built-in key does not come from the
  // store, so an empty list also depends on none being set.
  state::poison_credential_cache_for_testing();
  EXPECT_TRUE(held_secrets(state_).empty());
}

TEST_F(HeldSecrets, EveryFormOfATokenIsMasked) {
  const auto secrets = held_secrets(state_);
  struct Case {
    std::string line;
    std::string masked;
  };
  const std::string m = "[REDACTED_CREDENTIAL]";
  // In the Authorization case replacing by value leaves "Authorization: Bearer" standing, and the
  // pattern pass turns that into the first of the two markers. The last case shows that a stray
  // 0xFF becomes U+FFFD while the control byte 0x01 stays.
  const std::vector<Case> cases = {
      {fmt::format("token {} end", kAccess), fmt::format("token {} end", m)},
      {fmt::format("Authorization: Bearer {}", kAccess), fmt::format("{} {}", m, m)},
      {fmt::format("--accessToken {} --version 1.20.1", kExternalAccess), fmt::format("{} --version 1.20.1", m)},
      {fmt::format(R"({{"accessToken":"{}","clientToken":"{}"}})", kExternalAccess, kClient),
       fmt::format(R"({{"accessToken":"{}","clientToken":"{}"}})", m, m)},
      {fmt::format("refresh={};{}", kRefresh, kProvider), fmt::format("refresh={};{}", m, m)},
      {"中文\xff\x01 nothing secret", "中文\xEF\xBF\xBD\x01 nothing secret"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.line, secrets), c.masked) << c.line;
}

}  // namespace
}  // namespace quendari::ai_chat
