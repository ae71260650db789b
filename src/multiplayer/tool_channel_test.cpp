// The real executable joining a tool room over the headless channel: killed
// while the tool runs, it leaves no tool process behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/digest_hex.hpp"
#include "multiplayer/direct_code.hpp"
#include "tests/fakes/channel_process.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/update_package.hpp"
#include "tests/fakes/loopback_http_client.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kChannelToolHost = "code.tool.example";
constexpr const char* kChannelToolExe = "terracotta-0.4.2-linux-x86_64";
constexpr const char* kChannelToolPath = "/releases/download/v0.4.2/pkg.tar.gz";

// The archive holds one member, the executable, under the name that the pin written below lists
// for it.
std::string channel_tool_archive(const std::string& program) {
  return quendari::fakes::make_update_package({{kChannelToolExe, program}});
}

// Alive and not a zombie.
bool channel_tool_running(int pid) {
  // The state letter in /proc/PID/stat stands two characters after the parenthesis that closes the
  // command name. That name may itself contain parentheses or spaces, so the last ')' is searched:
  // in "12 (a) b) S 1" it is the one before " S". Once the process has been reaped the file cannot
  // be opened, the text stays empty and the answer is false.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(ToolOverChannel, AKilledLauncherLeavesNoToolBehind) {
  // The server answers for the tool's download host, so the launcher fetches the archive by its
  // ordinary https address.
  quendari::fakes::FakeServer server(quendari::fakes::FakeServer::Options{.hosts = {kChannelToolHost}});
  const auto program = quendari::fakes::read_file(QUENDARI_FAKE_TERRACOTTA);
  const auto archive = channel_tool_archive(program);
  server.route(kChannelToolHost, kChannelToolPath, {.body = archive});
  quendari::fakes::TempDir home;
  const fs::path data = home.path() / "data" / "app.tolvaren.launcher";
  const fs::path game = home.path() / "game";
  // Sizes and digests are computed from the archive just built, so the pin holds whatever the fake
  // program's build produced. A fixed digest would break with each rebuild of it.
  quendari::fakes::write_file(home.path() / "pin.json",
                              json{{"version", "0.4.2"},
                                   {"library_version", "v2.5.0-terracotta.2"},
                                   {"platform", "linux-x86_64"},
                                   {"archive_name", "pkg.tar.gz"},
                                   {"archive_url", std::string("https://") + kChannelToolHost + kChannelToolPath},
                                   {"archive_size", archive.size()},
                                   {"archive_sha256", sha256_hex(archive)},
                                   {"members", {{{"name", kChannelToolExe}, {"size", program.size()},
                                                 {"sha256", sha256_hex(program)}}}}}
                                  .dump());
  // The script lists "guest-connecting" as its one state after guesting and no later one.
  quendari::fakes::write_file(home.path() / "script.json",
                              json{{"after_guesting", {{{"state", "guest-connecting"}}}}}.dump());
  quendari::fakes::write_file(game / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1","mainClass":"m"})");
  const json instance = {{"id", "inst"},       {"name", "好友"},           {"version", "1.20.1"},
                         {"loader", "原版"},    {"game_dir", game.string()}, {"managed", false},
                         {"memory_mb", 0},      {"last_played", nullptr},   {"created_at", 1},
                         {"auto_tolvaren_game", false}};
  // The instance is written to the state file before the launcher starts, because the join request
  // names it by its id, "inst".
  quendari::fakes::write_file(data / "state.json",
                              json{{"settings", json::object()}, {"instances", {instance}}, {"format_version", 4}}.dump(2));

  auto vars = quendari::fakes::current_environment();
  // A port inherited from the surrounding environment must not reach the launcher; the port to
  // call is read from its first output line instead.
  vars.erase("QUENDARI_CHANNEL_PORT");
  vars["HOME"] = home.path().string();
  // The state file above was written to "data/app.tolvaren.launcher" under the temporary home, so
  // this must name its parent folder, "data".
  vars["XDG_DATA_HOME"] = (home.path() / "data").string();
  vars["TMPDIR"] = home.path().string();
  vars["QUENDARI_CHANNEL"] = "http";
  vars["QUENDARI_TERRACOTTA_PIN"] = (home.path() / "pin.json").string();
  vars["QUENDARI_FAKE_TOOL_SCRIPT"] = (home.path() / "script.json").string();
  vars["QUENDARI_CONNECT_TO"] = server.overrides().connect_to.at(0);
  vars["QUENDARI_EXTRA_CA"] = server.overrides().extra_ca_file;
  quendari::fakes::ChannelProcess process(vars);
  auto channel = quendari::fakes::parse_channel_line(process.first_line());
  ASSERT_TRUE(channel.has_value());

  // Ten minutes ahead lies inside the accepted window, which ends 29,100 seconds from now, and
  // leaves more time than the 30 seconds waited below.
  const auto code = encode_direct_invite("U/7000-0000-0000-0000", "1.20.1", unix_secs_now() + 600);
  ASSERT_TRUE(code);
  // The call returns when the join is answered or its connection ends, so it runs on its own
  // thread while this one looks for the tool. Port, token and code are copied into the thread.
  std::thread join([port = channel->port, token = channel->token, text = *code] {
    quendari::fakes::http_call(port, "POST", "/invoke/multiplayer_join", {{"Authorization", "Bearer " + token}},
                               json{{"id", "inst"}, {"code", text}}.dump());
  });
  int pid = -1;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The tool's runtime folder appears some time after the request. With an error code the iterator
  // yields nothing for a missing folder instead of throwing, and an empty read means the tool has
  // not reported its pid yet; both lead to another round 20 ms later.
  while (pid < 0 && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data / "components/terracotta/runtime", ec)) {
      const auto self = quendari::fakes::read_file(entry.path() / "fake-tool.json");
      if (!self.empty()) pid = json::parse(self)["pid"];
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(pid, 0) << "the launcher started the tool";
  EXPECT_TRUE(channel_tool_running(pid));
  // SIGKILL cannot be caught, so no cleanup code of the launcher runs and the tool has to end
  // without its help. The request thread is joined after the process has ended, since its
  // connection is gone by then.
  process.signal(SIGKILL);
  process.wait_for_end();
  join.join();
  // The tool's end may come slightly after the launcher's, so up to 3 seconds are granted, looked
  // at every 10 ms.
  const auto gone_by = std::chrono::steady_clock::now() + 3s;
  while (channel_tool_running(pid) && std::chrono::steady_clock::now() < gone_by) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(channel_tool_running(pid));
}

}  // namespace
}  // namespace quendari::multiplayer
