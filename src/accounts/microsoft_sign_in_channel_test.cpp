// A whole Microsoft sign-in on the real executable, as the window drives it:
// commands over the headless channel, loopback fakes of the Microsoft, Xbox
// Live and game-account services, and a Secret Service of the test's own.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/accounts_test_support.hpp"
#include "tests/fakes/channel_process.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/loopback_http_client.hpp"
#include "tests/fakes/private_keyring.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::accounts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing;

const char* const kSecrets[] = {kDeviceCode, kMsAccess, kMsRefresh, kXblToken, kXstsToken, kGameToken};

void expect_no_sign_in_secret(const std::string& where, const std::string& text) {
  for (const char* secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
}

// The services answer one sign-in; the first token poll finds the user has
// not yet entered the code. A pacing of two seconds keeps the test short
// while two polls in a row always fall within it.
void route_sign_in(fakes::FakeServer& server) {
  server.answer_probe_sites(204);
  auto device = device_answer();
  device["interval"] = 2;
  server.route(kMsHost, kDevicePath, json_reply(device));
  server.route(kMsHost, kTokenPath, json_reply(token_answer()));
  server.script(kMsHost, kTokenPath, {json_reply({{"error", "authorization_pending"}}, 400)});
  server.route(kXblHost, "/user/authenticate",
               json_reply({{"Token", kXblToken}, {"DisplayClaims", {{"xui", {{{"uhs", "userhash42"}}}}}}}));
  server.route(kXstsHost, "/xsts/authorize", json_reply(xsts_answer()));
  server.route(kGameHost, "/authentication/login_with_xbox",
               json_reply({{"access_token", kGameToken}, {"expires_in", 86400}}));
  server.route(kGameHost, "/minecraft/profile",
               json_reply({{"id", "069a79f444e94726a5befca90e38aaf5"}, {"name", "Notch"}}));
}

TEST(MicrosoftSignInOverChannel, DeviceCodeSignInOnTheRealExecutable) {
  fakes::FakeServer server;
  route_sign_in(server);
  fakes::PrivateKeyring keyring;
  fakes::TempDir home;
  fakes::TempDir output;
  const fs::path data = home.path() / "data" / "app.tolvaren.launcher";
  const fs::path errors = output.path() / "stderr.txt";

  auto vars = fakes::current_environment();
  vars.erase("QUENDARI_CHANNEL_PORT");
  vars["HOME"] = home.path().string();
  vars["XDG_DATA_HOME"] = (home.path() / "data").string();
  vars["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
  vars["QUENDARI_CHANNEL"] = "http";
  std::string connect_to;
  for (const auto& entry : server.overrides().connect_to) connect_to += (connect_to.empty() ? "" : ",") + entry;
  vars["QUENDARI_CONNECT_TO"] = connect_to;
  vars["QUENDARI_EXTRA_CA"] = server.overrides().extra_ca_file;

  fakes::ChannelProcess process(vars, errors);
  auto channel = fakes::parse_channel_line(process.first_line());
  ASSERT_TRUE(channel.has_value());
  const fakes::Headers auth{{"Authorization", "Bearer " + channel->token}};
  std::string answers;  // every answer body, swept at the end
  auto invoke = [&](const std::string& command, const json& args) {
    auto reply = fakes::http_call(channel->port, "POST", "/invoke/" + command, auth, args.dump());
    answers += reply.body + "\n";
    return reply;
  };
  fakes::RawConnection events(channel->port);
  events.send("GET /events?token=" + channel->token + " HTTP/1.1\r\nHost: 127.0.0.1:" +
              std::to_string(channel->port) + "\r\n\r\n");
  ASSERT_TRUE(events.read_until("\r\n\r\n"));

  // The user's own application id, saved the way the settings page saves it.
  auto first = invoke("snapshot", json::object());
  ASSERT_EQ(first.status, 200) << first.body;
  json settings = json::parse(first.body)["settings"];
  settings["microsoft_client_id"] = kClientId;
  ASSERT_EQ(invoke("save_settings", json{{"settings", settings}}).status, 200);

  auto begun = invoke("begin_login", json::object());
  ASSERT_EQ(begun.status, 200) << begun.body;
  EXPECT_EQ(json::parse(begun.body),
            json({{"user_code", "ABCD-EFGH"}, {"verification_uri", "https://www.microsoft.com/link"},
                  {"expires_in", 900}, {"interval", 2}}));

  // The first poll finds the code not yet entered; one right after it is
  // within the pacing and answers pending without reaching the token endpoint.
  const json pending = {{"pending", true}};
  for (int i = 0; i < 2; ++i) {
    auto polled = invoke("poll_login", json::object());
    ASSERT_EQ(polled.status, 200) << polled.body;
    EXPECT_EQ(json::parse(polled.body), pending);
  }
  EXPECT_EQ(server.count(kTokenPath), 1u);
  // Polled as the page does until the services finish the sign-in.
  json last = pending;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (last == pending && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    auto polled = invoke("poll_login", json::object());
    ASSERT_EQ(polled.status, 200) << polled.body;
    last = json::parse(polled.body);
  }
  EXPECT_EQ(last, json({{"pending", false}}));
  EXPECT_EQ(server.count(kTokenPath), 2u);
  for (const auto& request : server.requests())
    if (request.path == kTokenPath) {
      EXPECT_NE(request.body.find(std::string("client_id=") + kClientId), std::string::npos) << request.body;
      EXPECT_NE(request.body.find(std::string("device_code=") + kDeviceCode), std::string::npos) << request.body;
    }
  // The finished sign-in is cleared.
  auto again = invoke("poll_login", json::object());
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(json::parse(again.body), "请先开始登录");

  // The account list holds the game account, active, beside the first start's offline player.
  auto after = invoke("snapshot", json::object());
  ASSERT_EQ(after.status, 200) << after.body;
  const auto snapshot = json::parse(after.body);
  EXPECT_EQ(snapshot["active_account_id"], "legacy-microsoft");
  ASSERT_EQ(snapshot["accounts"].size(), 2u) << after.body;
  EXPECT_EQ(snapshot["accounts"][0]["kind"], "offline");
  EXPECT_EQ(snapshot["accounts"][1]["id"], "legacy-microsoft");
  EXPECT_EQ(snapshot["accounts"][1]["kind"], "microsoft");
  EXPECT_EQ(snapshot["accounts"][1]["name"], "Notch");
  EXPECT_EQ(snapshot["accounts"][1]["uuid"], "069a79f444e94726a5befca90e38aaf5");
  EXPECT_EQ(snapshot["account"]["name"], "Notch");
  EXPECT_EQ(snapshot["settings"]["player_name"], "Notch");
  EXPECT_EQ(json::parse(read_file(data / "state.json"))["active_account_id"], "legacy-microsoft");

  // The session is in the Secret Service, readable with the desktop's own tool.
  auto lookup = keyring.secret_tool({"lookup", "service", "app.tolvaren.launcher", "username", "microsoft-session"});
  ASSERT_EQ(lookup.exit_code, 0) << lookup.err;
  const auto session = json::parse(lookup.out);
  EXPECT_EQ(session["access_token"], kGameToken);
  EXPECT_EQ(session["refresh_token"], kMsRefresh);

  // And nowhere else: not in an answer, an event, a file the launcher wrote or its output.
  process.signal(SIGTERM);
  const int status = process.wait_for_end();
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(events.read_to_end());
  expect_no_sign_in_secret("an answer", answers);
  expect_no_sign_in_secret("the event stream", events.received());
  expect_no_sign_in_secret("standard output", process.output_to_end());
  expect_no_sign_in_secret("standard error", read_file(errors));
  ASSERT_TRUE(fs::exists(data / "state.json"));
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    if (entry.is_regular_file()) expect_no_sign_in_secret(entry.path().string(), read_file(entry.path()));
}

}  // namespace
}  // namespace quendari::accounts
