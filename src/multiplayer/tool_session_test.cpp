// Starting the outside tool: installed from a fake code host, then run as a
// child bound to the launcher; the stand-in tool follows a script.
#include "multiplayer/tool_session.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/digest_hex.hpp"
#include "multiplayer/terracotta_release.hpp"
#include "multiplayer/tool_test_support.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSessionHost = "code.tool.example";
constexpr const char* kSessionExe = "terracotta-0.4.2-linux-x86_64";
constexpr const char* kSessionPath = "/releases/download/v0.4.2/pkg.tar.gz";

// Signal 0 delivers nothing and only tests that the process exists. The pid > 0 guard matters
// because kill treats 0 and negative numbers as process groups. An unreaped child still counts as
// existing, so a false result after a drop shows the child was reaped as well as killed.
bool process_alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Each test gets its own data folder, code host and TMPDIR. The tool's global lock is looked up
// under TMPDIR, so a real copy on the machine can't disturb the tests, and they can plant a lock
// of their own.
class ToolSessionStart : public ::testing::Test {
 protected:
  ToolSessionStart() : server(quendari::fakes::FakeServer::Options{.hosts = {kSessionHost}}) {
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    // The pinned release is process-wide state, which is why the destructor clears it again.
    testing::serve_and_pin_standin_tool(server, kSessionHost, kSessionPath, kSessionExe,
                                        quendari::fakes::read_file(QUENDARI_FAKE_TERRACOTTA));
    state.data_dir = data.path();
    state.net_overrides = server.overrides();
    waits.port_file = 3s;
    script({});
  }
  ~ToolSessionStart() override {
    set_pinned_terracotta_release(std::nullopt);
    ::unsetenv("QUENDARI_FAKE_TOOL_SCRIPT");
  }
  void script(const json& value) {
    quendari::fakes::write_file(data.path() / "script.json", value.dump());
    ::setenv("QUENDARI_FAKE_TOOL_SCRIPT", (data.path() / "script.json").c_str(), 1);
  }
  Result<ToolSession> start() { return ensure_terracotta(state, cancel, waits); }
  // What the stand-in wrote about itself in its session folder.
  json tool_self(const TerracottaSession& session) {
    return json::parse(quendari::fakes::read_file(session.session_dir() / "fake-tool.json"));
  }
  // Turns success into the word "session", so a start that should have been refused fails the
  // comparison with readable text.
  static std::string text(const Result<ToolSession>& got) { return got ? "session" : got.error(); }

  quendari::fakes::TempDir data;
  quendari::fakes::TempDir tmp;
  quendari::fakes::FakeServer server;
  state::AppState state;
  runtime::CancelFlag cancel = runtime::make_cancel_flag();
  ToolSessionWaits waits;
};

TEST_F(ToolSessionStart, ReadyToolIsOursUntilDropped) {
  auto session = start();
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE((*session)->base_url().starts_with("http://127.0.0.1:"));
  const auto self = tool_self(**session);
  EXPECT_EQ(self["tmpdir"], (*session)->session_dir().string()) << "the child's temporary folder is its own";
  EXPECT_EQ(self["args"], json({"--hmcl2", (*session)->port_file().string()}));
  auto state_answer = terracotta_request(**session, "/state/");
  ASSERT_TRUE(state_answer) << state_answer.error();
  EXPECT_EQ((*state_answer)["state"], "waiting");
  // The first session is still held here, so this call stops at the slot, before any lock check or
  // install.
  EXPECT_EQ(text(start()), kToolSessionBusy) << "one session at a time";

  const int pid = self["pid"];
  EXPECT_TRUE(process_alive(pid));
  // Copied out, because the reset destroys the session that owns the path.
  const auto session_dir = (*session)->session_dir();
  // Drops the session inside the result, which runs its destructor synchronously; the checks below
  // need no waiting.
  session->reset();
  EXPECT_FALSE(process_alive(pid));
  EXPECT_FALSE(fs::exists(session_dir / "port.json"));
  EXPECT_TRUE(fs::exists(session_dir)) << "the session folder stays";
  auto again = start();
  EXPECT_TRUE(again) << "the slot is free again: " << again.error();
  // Still one download after two successful starts: the second one used the copy already
  // installed.
  EXPECT_EQ(server.count(kSessionPath), 1u) << "installed once";
}

// The release record is looked up before anything else, so a refusal leaves neither a request nor
// a components folder behind.
TEST_F(ToolSessionStart, WithoutARecordNothingIsAsked) {
  set_pinned_terracotta_release(std::nullopt);
  EXPECT_EQ(text(start()), kNoReviewedTool);
  EXPECT_EQ(server.count(kSessionPath), 0u);
  EXPECT_FALSE(fs::exists(data.path() / "components"));
}

TEST_F(ToolSessionStart, AHandStartedCopyIsLeftAlone) {
  const auto lock = tmp.path() / "terracotta" / "terracotta.lock";
  quendari::fakes::write_file(lock, "");
  // What counts is a held flock, not the file's existence. The returned session is a temporary
  // that ends with this statement, so the slot is free for the starts below.
  EXPECT_TRUE(start()) << "a lock file nobody holds";
  const int holder = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(text(start()), kToolStandaloneRunning);
  EXPECT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0) << "the copy's lock is still its own";
  ::close(holder);
  fs::remove(lock);
  // The old file has to go first, as a symlink can't be created over an existing name. The link's
  // target is an ordinary file that nobody holds, so the refusal comes from the link itself.
  fs::create_symlink(data.path() / "script.json", lock);
  EXPECT_EQ(text(start()), kToolLockIsLink);
}

TEST_F(ToolSessionStart, ToolsThatDoNotComeUpAsReviewed) {
  // A port file that never becomes usable is waited for in full, so those
  // cases get a short wait; the others end as soon as the tool has started,
  // which on a loaded machine may take longer than that.
  struct Case {
    const char* name;
    json script;
    std::string error;
    std::chrono::milliseconds port_file_wait = 20s;
  };
  // The four port-file cases all end in a timeout because read_port_file gives nothing for them: 0
  // and 70000 are out of range, 300 bytes is over the 256 limit, and a link is not followed. The
  // last two cases do publish a port and fail on the /meta and /state/ answers instead.
  const std::vector<Case> cases = {
      {"exits at once", {{"exit_at_once", true}}, kToolExitedAtStart},
      {"port 0", {{"port_file", "zero"}}, kToolStartTimeout, 600ms},
      {"port 70000", {{"port_file", "too_high"}}, kToolStartTimeout, 600ms},
      {"a 300-byte port file", {{"port_file", "too_big"}}, kToolStartTimeout, 600ms},
      {"a link as port file", {{"port_file", "link"}}, kToolStartTimeout, 600ms},
      {"another network library", {{"meta", {{"version", "0.4.2"}, {"easytier_version", "v2.6.0"}}}},
       kToolVersionRefused},
      {"a busy tool", {{"states", {{{"state", "host-ok"}}}}}, kToolNotIdle},
  };
  for (const auto& c : cases) {
    script(c.script);
    waits.port_file = c.port_file_wait;
    // Each refused start must also free the slot, or the next case would report a busy session
    // instead of its own error.
    EXPECT_EQ(text(start()), c.error) << c.name;
  }
  // No stand-in survives a refused start.
  for (const auto& entry : fs::directory_iterator(data.path() / "components" / "terracotta" / "runtime")) {
    const auto self = entry.path() / "fake-tool.json";
    if (!fs::exists(self)) continue;
    EXPECT_FALSE(process_alive(json::parse(quendari::fakes::read_file(self))["pid"])) << entry.path();
  }
}

}  // namespace
}  // namespace quendari::multiplayer
