#pragma once
// What the account tests share: a loaded state in a fresh data folder, an
// in-memory secret store, a clock the test sets, and loopback fakes standing
// in for the Microsoft, Xbox Live and game-account services.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/microsoft_client_id.hpp"
#include "core/clock.hpp"
#include "state/app_http_client.hpp"
#include "platform/headless_app.hpp"
#include "platform/memory_secret_store.hpp"
#include "state/app_context.hpp"
#include "state/atomic_write_faults.hpp"
#include "state/credentials.hpp"
#include "state/state_file.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::accounts::testing {

// A clock that says exactly the second the test sets.
class SetClock : public Clock {
 public:
  explicit SetClock(std::int64_t secs) : secs_(secs) {}
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(secs_.load()));
  }
  void set(std::int64_t secs) { secs_ = secs; }
  void advance(std::int64_t secs) { secs_ += secs; }

 private:
  std::atomic<std::int64_t> secs_;
};

inline state::PlayerAccount offline_account(std::string id, std::string name) {
  return {std::move(id), "offline", std::move(name), "0123456789abcdef0123456789abcdef", {}, {}, {}};
}
inline state::PlayerAccount external_account(std::string id, std::string name) {
  return {std::move(id), "yggdrasil", std::move(name), "fedcba9876543210fedcba9876543210",
          "https://skins.example.test/api/yggdrasil/", "Example Skins", "player@example.test"};
}
inline state::PlayerAccount microsoft_account(std::string name) {
  return {"legacy-microsoft", "microsoft", std::move(name), "ms-uuid", {}, "Microsoft", {}};
}

using fakes::read_file;

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<platform::MemorySecretStore>();
    state::reset_credentials_for_testing(store_);
    auto loaded = state::load_state(dir_.path() / "data");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    state_ = *loaded;
    state_->clock = clock_;
    state_->net_overrides = server_.overrides();
    ASSERT_TRUE(state::install_app_http_client(*state_));
    app_->manage(state_);
    set_online(true);
    // A fresh data folder starts with one offline player; tests set their own list.
    set_accounts({}, std::nullopt);
  }
  void TearDown() override {
    state::inject_atomic_write_fault(state::AtomicWriteStep::none, 0);
    set_builtin_microsoft_client_id_for_testing(std::nullopt);
    state::reset_credentials_for_testing(nullptr);
  }

  void set_online(bool online) {
    server_.answer_probe_sites(online ? 204 : 503);
  }

  state::AppContext ctx() { return state::AppContext{*app_, state_}; }

  // Puts accounts in place as if earlier commands had added them.
  void set_accounts(std::vector<state::PlayerAccount> accounts, std::optional<std::string> active) {
    {
      auto config = state_->config.lock();
      (**config).accounts = std::move(accounts);
      (**config).active_account_id = std::move(active);
      (**config).settings.player_name = "before";
    }
    ASSERT_TRUE(state::persist_state(*state_));
  }
  void set_client_id(const std::string& id) {
    auto config = state_->config.lock();
    (**config).settings.microsoft_client_id = id;
  }
  state::Database db() {
    auto config = state_->config.lock();
    return **config;
  }
  std::string state_file() { return read_file(state_->data_dir / "state.json"); }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& a : db().accounts) out.push_back(a.id);
    return out;
  }
  // Every request the fakes saw for this path.
  std::vector<fakes::LoggedRequest> requests(std::string_view path) {
    std::vector<fakes::LoggedRequest> found;
    for (auto& r : server_.requests())
      if (r.path == path) found.push_back(r);
    return found;
  }

  fakes::TempDir dir_;
  fakes::FakeServer server_;
  std::shared_ptr<platform::MemorySecretStore> store_;
  std::shared_ptr<SetClock> clock_ = std::make_shared<SetClock>(1'900'000'000);
  std::shared_ptr<platform::HeadlessApp> app_ = std::make_shared<platform::HeadlessApp>();
  std::shared_ptr<state::AppState> state_;
};

// Fakes of the Microsoft identity platform, Xbox Live and the game-account
// services, answering one successful sign-in unless a test changes a route.
// Every secret they hand out is a distinct string the tests can look for.
inline constexpr const char* kClientId = "3f2a8c1e-5b7d-4e9a-9c0b-1d2e3f4a5b6c";
inline constexpr const char* kDeviceCode = "dc-secret-5b1e90";
inline constexpr const char* kMsAccess = "ms-access-91ac33";
inline constexpr const char* kMsRefresh = "ms-refresh-77d0aa";
inline constexpr const char* kXblToken = "xbl-token-3c4d11";
inline constexpr const char* kXstsToken = "xsts-token-8e2f22";
inline constexpr const char* kGameToken = "mc-token-c0ffee";

inline constexpr const char* kDevicePath = "/consumers/oauth2/v2.0/devicecode";
inline constexpr const char* kTokenPath = "/consumers/oauth2/v2.0/token";
inline constexpr const char* kMsHost = "login.microsoftonline.com";
inline constexpr const char* kXblHost = "user.auth.xboxlive.com";
inline constexpr const char* kXstsHost = "xsts.auth.xboxlive.com";
inline constexpr const char* kGameHost = "api.minecraftservices.com";

inline fakes::Route json_reply(const nlohmann::json& body, int status = 200) {
  return {.status = status, .body = body.dump(), .content_type = "application/json"};
}

inline nlohmann::json device_answer() {
  return {{"device_code", kDeviceCode}, {"user_code", "ABCD-EFGH"},
          {"verification_uri", "https://www.microsoft.com/link"}, {"expires_in", 900}, {"interval", 5},
          {"message", "Open the page and enter the code."}};
}
inline nlohmann::json token_answer() {
  return {{"token_type", "Bearer"}, {"access_token", kMsAccess}, {"refresh_token", kMsRefresh}, {"expires_in", 3600}};
}
inline nlohmann::json xsts_answer() {
  return {{"Token", kXstsToken}, {"DisplayClaims", {{"xui", {{{"uhs", "userhash42"}}}}}}};
}

class MicrosoftTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    set_client_id(kClientId);
    server_.route(kMsHost, kDevicePath, json_reply(device_answer()));
    server_.route(kMsHost, kTokenPath, json_reply(token_answer()));
    server_.route(kXblHost, "/user/authenticate",
                  json_reply({{"Token", kXblToken}, {"DisplayClaims", {{"xui", {{{"uhs", "userhash42"}}}}}}}));
    server_.route(kXstsHost, "/xsts/authorize", json_reply(xsts_answer()));
    server_.route(kGameHost, "/authentication/login_with_xbox",
                  json_reply({{"access_token", kGameToken}, {"expires_in", 86400}, {"username", "ignored"}}));
    server_.route(kGameHost, "/minecraft/profile",
                  json_reply({{"id", "069a79f444e94726a5befca90e38aaf5"}, {"name", "Notch"}}));
  }
  std::optional<nlohmann::json> session() {
    auto text = store_->peek("microsoft-session");
    if (!text) return std::nullopt;
    return nlohmann::json::parse(*text);
  }
};

}  // namespace quendari::accounts::testing
