/*
 * Runs the sign-in and request code against a loopback service and checks both what goes over the
 * wire and which error text comes back. The Protocol fixture registers a fixed key first, so the
 * service knows the device before a test signs in. Recorded requests show exact bodies and
 * headers, and scripted replies drive the failure paths. Two further tests stand apart from the
 * fixture: a port without a listener and a table of addresses.
 */
#include "backup/backup_service.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "backup/backup_test_support.hpp"

namespace quendari::backup {
namespace {

using fakes::BackupReply;
using fakes::FakeBackupService;

// Each test gets its own service and state, so the registration made in SetUp is the first
// recorded request.
struct Protocol : ::testing::Test {
  FakeBackupService service;
  state::AppState state;
  DeviceKey key = test_device_key();

  void SetUp() override {
    state.net_overrides = service.overrides();
    use_quick_backup_limits(state);
    ASSERT_TRUE(backup_register(state, default_backup_url(), key, "code"));
  }
};

TEST_F(Protocol, SignsInWithExactBodies) {
  auto session = backup_authenticate(state, default_backup_url(), key);
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_EQ(session->token.size(), 64u);

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].action, "register");
  EXPECT_EQ(requests[1].target, "/tolvaren/backup/backup.php?action=challenge");
  // Compared as text, not as parsed JSON, so spacing is pinned too.
  EXPECT_EQ(requests[1].body, R"({"device":")" + key.device_id + R"("})");
  const auto challenge = nlohmann::json::parse(requests[1].body);
  const auto auth = nlohmann::json::parse(requests[2].body);
  // The id and signature are taken from the body itself, so this proves only its layout: keys
  // sorted, no spaces, nothing extra.
  EXPECT_EQ(requests[2].body, R"({"device":")" + key.device_id + R"(","id":")" + auth["id"].get<std::string>() +
                                  R"(","signature":")" + auth["signature"].get<std::string>() + R"("})");
  // The list was copied before the delete below, so it holds only requests sent with an empty
  // token.
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.authorization, "Bearer");  // the server drops the trailing space
    EXPECT_EQ(r.content_type, "application/json");
    EXPECT_EQ(r.user_agent, "Tolvaren/0.2.0");
  }

  auto deleted = backup_post(*session, "delete", {{"id", "x"}});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_EQ(service.requests().back().authorization, "Bearer " + session->token);
}

TEST_F(Protocol, AnswersOfTheHandshake) {
  // Two quotes and limit - 2 letters make exactly 16,777,216 bytes of valid JSON. It is read whole
  // and then refused as not being an object; one more space exceeds the limit.
  const std::string largest = "\"" + std::string(kBackupReplyLimit - 2, 'x') + "\"";
  struct Case {
    std::string action;
    BackupReply reply;
    std::string expected;
  };
  // The 302 page expects the JSON error, not a status error, because parsing comes first.
  const Case cases[] = {
      {"challenge", {200, "{}"}, kBackupChallengeInvalid},
      {"challenge", {200, "<html>ok</html>"}, "云备份服务没有返回有效 JSON（HTTP 200）。请检查 PHP 部署。"},
      {"challenge", {403, R"({"error":"x"})"}, "云备份：x（HTTP 403）"},
      {"challenge", {500, R"({"error":5})"}, "云备份：服务请求失败（HTTP 500）"},
      {"challenge",
       {302, "<html>moved</html>", "text/html", {}, {}, {}, {{"Location", "https://example.invalid/"}}},
       "云备份服务没有返回有效 JSON（HTTP 302）。请检查 PHP 部署。"},
      {"challenge", {200, largest}, kBackupChallengeInvalid},
      {"challenge", {200, largest + " "}, kBackupReplyTooLarge},
      {"challenge", {200, R"({"id":"a","challenge":"b"})", "application/json", {}, 10}, kBackupReplyCut},
      {"challenge", BackupReply::dropped(), kBackupSendFailed},
      {"authenticate", {200, R"({"tokens":"t"})"}, kBackupAuthFailed},
      {"authenticate", {200, R"({"token":5})"}, kBackupAuthFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const auto before = service.requests().size();
    service.script(c.action, {c.reply});
    auto session = backup_authenticate(state, default_backup_url(), key);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), c.expected);
    const auto after = service.requests();
    // A scripted challenge reply ends the sign-in after one request; a scripted authenticate reply
    // follows a challenge that was answered normally, hence two.
    EXPECT_EQ(after.size() - before, c.action == "challenge" ? 1u : 2u) << "no redirect followed, nothing retried";
  }
}

TEST(ProtocolNoService, NoListener) {
  // Binding to port 0 lets the kernel pick a free port; closing the socket leaves that port
  // without a listener, so a connection is refused.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t length = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
  const int port = ntohs(addr.sin_port);
  ::close(s);

  FakeBackupService service;  // for its CA only
  state::AppState state;
  state.net_overrides = service.overrides();
  std::string entry = state.net_overrides.connect_to.at(0);
  // Keeps the entry up to its last colon and swaps the port: an entry ending in ":5000" then ends
  // in the closed port.
  state.net_overrides.connect_to = {entry.substr(0, entry.rfind(':') + 1) + std::to_string(port)};
  use_quick_backup_limits(state);
  auto session = backup_authenticate(state, default_backup_url(), test_device_key());
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error(), kBackupSendFailed);
}

TEST(BackupUrl, OnlyAPlainHttpsAddress) {
  // A null text marks an accepted address. Only "not a url" fails to parse; "https:b.php" is a
  // valid URI without an authority and so gets the other text.
  const std::pair<const char*, const char*> cases[] = {
      {"https://backup.example/tolvaren/backup/backup.php", nullptr},
      {"https://@backup.example/b.php", nullptr},
      {"http://backup.example/b.php", kBackupUrlNotPlainHttps},
      {"https://user@backup.example/b.php", kBackupUrlNotPlainHttps},
      {"https://:pw@backup.example/b.php", kBackupUrlNotPlainHttps},
      {"https://backup.example/b.php?", kBackupUrlNotPlainHttps},
      {"https://backup.example/b.php?a=1", kBackupUrlNotPlainHttps},
      {"https://backup.example/b.php#", kBackupUrlNotPlainHttps},
      {"https:///b.php", kBackupUrlNotPlainHttps},
      {"https:b.php", kBackupUrlNotPlainHttps},
      {"not a url", kBackupUrlInvalid},
  };
  for (const auto& [url, expected] : cases) {
    auto checked = check_backup_url(url);
    if (expected == nullptr) {
      EXPECT_TRUE(checked.has_value()) << url;
    } else {
      ASSERT_FALSE(checked.has_value()) << url;
      EXPECT_EQ(checked.error(), expected) << url;
    }
  }
}

}  // namespace
}  // namespace quendari::backup
