// Starts the real executable in headless-channel mode and talks to it over
// HTTP the way the interface tests and benchmarks do.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/channel_process.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/loopback_http_client.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::app {
namespace {

namespace fs = std::filesystem;
using fakes::http_call;

// The executable with the test's own environment, its home and data folder
// moved into the test's folder.
class HeadlessProcess : public fakes::ChannelProcess {
 public:
  HeadlessProcess(const fs::path& home, const std::map<std::string, std::string>& extra_env)
      : fakes::ChannelProcess(environment(home, extra_env)) {}

 private:
  static std::map<std::string, std::string> environment(const fs::path& home,
                                                        const std::map<std::string, std::string>& extra_env) {
    auto vars = fakes::current_environment();
    vars.erase("QUENDARI_CHANNEL_PORT");
    vars["HOME"] = home.string();
    vars["XDG_DATA_HOME"] = (home / "data").string();
    for (const auto& [name, value] : extra_env) vars[name] = value;
    return vars;
  }
};

class HeadlessModeTest : public ::testing::Test {
 protected:
  fs::path data_folder() const { return home_ / "data" / "app.tolvaren.launcher"; }

  fakes::TempDir dir_;
  const fs::path& home_ = dir_.path();
};

using fakes::parse_channel_line;

using quendari::fakes::read_file;

TEST_F(HeadlessModeTest, ServesCommandsOverHttpAndEndsOnSigterm) {
  HeadlessProcess process(home_, {{"QUENDARI_CHANNEL", "http"}});
  ASSERT_TRUE(process.started());
  const std::string line = process.first_line();
  auto channel = parse_channel_line(line);
  ASSERT_TRUE(channel) << "line: " << line;
  const auto port = channel->port;
  const fakes::Headers auth{{"Authorization", "Bearer " + channel->token}};

  // The same token, readable by the user alone.
  const auto token_file = data_folder() / "channel-token";
  EXPECT_EQ(read_file(token_file), channel->token);
  struct stat st {};
  ASSERT_EQ(::stat(token_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  auto list = http_call(port, "POST", "/invoke/instance_list", auth, "{}");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, R"({"instances":[],"running":[]})");

  auto unknown = http_call(port, "POST", "/invoke/nope", auth, "{}");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, R"("Command nope not found")");

  auto missing = http_call(port, "POST", "/invoke/read_logs", auth, R"({"other":1})");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, R"("command read_logs missing required key id")");

  EXPECT_EQ(http_call(port, "POST", "/invoke/instance_list", {}, "{}").status, 401);
  EXPECT_EQ(http_call(port, "POST", "/invoke/instance_list", {{"Authorization", "Bearer x"}}, "{}").status, 401);
  auto foreign = auth;
  foreign.emplace_back("Origin", "http://evil.example");
  EXPECT_EQ(http_call(port, "POST", "/invoke/instance_list", foreign, "{}").status, 403);

  // The page is served with its policy, naming the channel as the one place to connect to.
  auto page = http_call(port, "GET", "/?token=" + channel->token);
  EXPECT_EQ(page.status, 200);
  auto policy = page.header("Content-Security-Policy");
  ASSERT_TRUE(policy);
  EXPECT_NE(policy->find("http://127.0.0.1:" + std::to_string(port)), std::string::npos) << *policy;

  // The event stream opens for the token. No command reachable on a fresh
  // folder emits an event yet, so the stream's own delivery is covered by the
  // channel's in-process tests.
  fakes::RawConnection events(port);
  events.send("GET /events?token=" + channel->token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
              "\r\n\r\n");
  ASSERT_TRUE(events.read_until("\r\n\r\n"));
  EXPECT_TRUE(events.received().starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(events.received().find("Content-Type: text/event-stream"), std::string::npos);

  // Written at start; gone now, so only the exit path can bring it back.
  ASSERT_TRUE(fs::remove(data_folder() / "state.json"));
  process.signal(SIGTERM);
  int status = process.wait_for_end();
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The exit path saved the state, as the window's does.
  EXPECT_TRUE(fs::exists(data_folder() / "state.json"));
  // The listener saw the end of the stream.
  EXPECT_TRUE(events.read_to_end());
}

// A body nested far deeper than any command's arguments is refused as a bad
// request; the process keeps serving.
TEST_F(HeadlessModeTest, ADeeplyNestedBodyIsRefusedAndTheProcessStaysUp) {
  HeadlessProcess process(home_, {{"QUENDARI_CHANNEL", "http"}});
  auto channel = parse_channel_line(process.first_line());
  ASSERT_TRUE(channel);
  const fakes::Headers auth{{"Authorization", "Bearer " + channel->token}};
  const std::string deep = "{\"filter\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  for (const char* command : {"mod_catalog_search", "instance_list"}) {
    auto refused = http_call(channel->port, "POST", std::string("/invoke/") + command, auth, deep);
    EXPECT_EQ(refused.status, 400) << command;
    EXPECT_EQ(refused.body, R"("request body nests deeper than 512 levels")") << command;
  }
  EXPECT_EQ(http_call(channel->port, "POST", "/invoke/instance_list", auth, "{}").status, 200);
  process.signal(SIGTERM);
  int status = process.wait_for_end();
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An interrupt, and the hang-up of a closed terminal, end through the exit
// path with its save, like SIGTERM.
TEST_F(HeadlessModeTest, InterruptAndHangUpAreExitRequestsToo) {
  for (int signal_number : {SIGINT, SIGHUP}) {
    HeadlessProcess process(home_, {{"QUENDARI_CHANNEL", "http"}, {"QUENDARI_CHANNEL_PORT", "0"}});
    ASSERT_TRUE(parse_channel_line(process.first_line()));
    ASSERT_TRUE(fs::remove(data_folder() / "state.json"));
    process.signal(signal_number);
    int status = process.wait_for_end();
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal_number << ", status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(data_folder() / "state.json")) << "signal " << signal_number;
  }
}

TEST_F(HeadlessModeTest, UsesTheGivenPort) {
  // A port that was free a moment ago.
  std::uint16_t port = 0;
  {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port = ntohs(addr.sin_port);
    ::close(fd);
  }
  HeadlessProcess process(home_, {{"QUENDARI_CHANNEL", "http"}, {"QUENDARI_CHANNEL_PORT", std::to_string(port)}});
  auto channel = parse_channel_line(process.first_line());
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->port, port);
}

TEST_F(HeadlessModeTest, AnUnreadablePortEndsTheStart) {
  HeadlessProcess process(home_, {{"QUENDARI_CHANNEL", "http"}, {"QUENDARI_CHANNEL_PORT", "70000"}});
  EXPECT_EQ(process.first_line(), "");
  int status = process.wait_for_end();
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_FALSE(fs::exists(data_folder() / "channel-token"));
}

}  // namespace
}  // namespace quendari::app
