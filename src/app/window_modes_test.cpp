// The launcher as a process: the offline-launch mode without a display, and the
// window under a virtual X server, closed through the page's own button.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/fakes/child_process.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::app {
namespace {

namespace fs = std::filesystem;

// A format-4 state file: loading it writes nothing, so every later write is
// the shut-down's.
constexpr const char* kCurrentState = R"({"settings":{},"instances":[],"accounts":[],"format_version":4})";

// Gives each test a scratch data home with a ready state file, an environment for the child and a
// watch on the data folder. The tests start the real binary and judge it by exit code, output and
// the number of times the state was saved.
class LauncherProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    home = scratch.path();
    data = home / "app.tolvaren.launcher";
    fs::create_directories(data);
    // Written before the watch is added, so this write is not counted by state_writes().
    std::ofstream(data / "state.json") << kCurrentState;
    env = fakes::current_environment();
    env["XDG_DATA_HOME"] = home.string();
    // Without these two variables a child has no display to open, whatever the machine running the
    // test offers. The channel is dropped too, so a value from the surrounding shell does not
    // reach the child.
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env.erase("QUENDARI_CHANNEL");
    binary = std::getenv("QUENDARI_BINARY");
    // Non-blocking, so that read() in state_writes() fails on an empty queue instead of waiting;
    // close-on-exec keeps the descriptor out of the child.
    watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Covers both a file renamed into place and one written directly. A temporary that is written
    // and then renamed counts once, because its close event carries the temporary's name.
    ASSERT_GE(inotify_add_watch(watch, data.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  }
  void TearDown() override {
    if (watch >= 0) close(watch);
  }

  // How many times state.json was put in place since set-up.
  int state_writes() {
    // Reading takes the events off the queue, so a second call in the same test would count only
    // what came after the first.
    int count = 0;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      ssize_t n = read(watch, buffer, sizeof buffer);
      if (n <= 0) break;
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->len && std::string(event->name) == "state.json") ++count;
        // An event is followed by its padded name, and len includes the padding. For "state.json",
        // 11 bytes with the terminator are padded to 16, so the step is 16 + 16 = 32 bytes.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return count;
  }

  fakes::TempDir scratch;
  fs::path home, data;
  std::map<std::string, std::string> env;
  std::string binary;
  // Stays -1 until inotify is open, so TearDown does not close a descriptor that was never made.
  int watch = -1;
};

TEST_F(LauncherProcess, OfflineLaunchWithoutInstanceIdFailsStartUpWithoutADisplay) {
  auto result = fakes::run_child({binary, "--launch-offline"}, env);
  // The same code that fatal() in window_modes.cpp returns when the start fails.
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_NE(result.err.find("缺少实例 ID"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST_F(LauncherProcess, OfflineLaunchOfAnUnknownInstanceExitsWithOneAfterShutDown) {
  auto result = fakes::run_child({binary, "--launch-offline", "no-such-instance", "ignored"}, env);
  // Here the start-up succeeds and the launch fails, so the code is 1 rather than 101, and the
  // shut-down still saves.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("找不到这个实例，请刷新列表。"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
  // The shut-down wrote the state once.
  EXPECT_EQ(state_writes(), 1);
}

TEST_F(LauncherProcess, SecondArgumentDoesNotSelectAMode) {
  // Behind another argument the switch is ignored: a normal start, which
  // needs a display, so it fails to start here with the shell's reason.
  auto result = fakes::run_child({binary, "--other", "--launch-offline"}, env);
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_NE(result.err.find("Quendari could not start"), std::string::npos) << result.err;
  // The missing-ID text would mean that the switch had been obeyed from second place.
  EXPECT_EQ(result.err.find("缺少实例 ID"), std::string::npos);
}

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Turns the script's output into a map. A line counts as key=value only if no colon comes before
// the equals sign: "screen=1600x1000" gives "screen". The probe's answer follows a 17-character
// prefix and is stored under "probe"; a repeated key keeps its last value.
std::map<std::string, std::string> report_lines(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos && line.find(':') > eq) out[line.substr(0, eq)] = line.substr(eq + 1);
    if (line.starts_with("out: page-probe: ")) out["probe"] = line.substr(17);
  }
  return out;
}

// Runs in the page after load: tries an inline script and reports what the page shows.
constexpr const char* kPageProbe = R"(
  const violations = [];
  document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
  const inline = document.createElement("script");
  inline.textContent = "window.__inlineRan = true;";
  document.head.appendChild(inline);
  await new Promise((resolve) => setTimeout(resolve, 300));
  const channel = window.webkit.messageHandlers.quendari;
  const notGranted = await channel.postMessage({ cmd: "plugin:shell|open", args: { path: "/" } });
  const maximized = await channel.postMessage({ cmd: "plugin:window|is_maximized", args: {} });
  let deep = 1;
  for (let i = 0; i < 600; i++) deep = [deep];
  const tooDeep = await channel.postMessage({ cmd: "mod_catalog_search", args: { filter: deep } });
  return JSON.stringify({
    notGranted,
    maximized,
    tooDeep,
    inlineRan: window.__inlineRan === true,
    violations,
    title: document.title,
    origin: location.origin,
    titleBar: document.querySelector(".window-titlebar")?.getBoundingClientRect().height ?? 0,
    closeButton: !!document.querySelector('[data-window-action="close"]'),
  });
)";

TEST_F(LauncherProcess, WindowShowsThePageAndItsCloseButtonEndsTheProcess) {
  for (auto tool : {"Xvfb", "xdotool", "xprop", "xwininfo", "import"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  // Kept outside the scratch folder. Any earlier picture is removed first, so the check at the end
  // can only be met by one from this run.
  auto screenshot = fs::current_path() / "window-screenshot.png";
  fs::remove(screenshot);
  env["QUENDARI_TEST_PAGE_PROBE"] = kPageProbe;
  auto root = fakes::source_dir();
  auto driver = root / "tests/window/drive_window.sh";
  auto result = fakes::run_child(
      {"bash", (fakes::source_dir() / "tests/window/with_xvfb.sh").string(), "1600x1000x24", "bash", driver.string(), binary, screenshot.string()}, env,
      {}, std::chrono::seconds(120));
  auto seen = report_lines(result.out);
  SCOPED_TRACE(result.out + result.err);

  // Looking up a key that was not reported yields an empty string, so a missing line fails a
  // comparison instead of throwing.
  ASSERT_FALSE(seen["window"].empty());
  EXPECT_EQ(seen["title"], "\"Quendari\"");
  EXPECT_EQ(seen["screen"], "1600x1000");
  // On the 1600x1000 screen the offsets are (1600 - 1220) / 2 = 190 and (1000 - 820) / 2 = 90.
  EXPECT_EQ(seen["geometry"], "1220x820+190+90");  // centred
  // Motif hints: the decorations field is set, and to none.
  EXPECT_EQ(seen["motif_hints"].substr(0, 8), "0x2, 0x0");

  // With exceptions off, bad JSON gives a discarded value, so the next check fails and prints the
  // raw text.
  auto probe = nlohmann::json::parse(seen["probe"], nullptr, false);
  ASSERT_TRUE(probe.is_object()) << seen["probe"];
  EXPECT_EQ(probe["title"], "Quendari · 一句话，开始你的世界");
  EXPECT_EQ(probe["origin"], "quendari://localhost");
  EXPECT_EQ(probe["titleBar"], 40);
  EXPECT_TRUE(probe["closeButton"]);
  // The probe adds an inline script to the page. The content policy must stop it, which shows
  // twice: the script's flag stays unset, and exactly one violation is recorded.
  EXPECT_FALSE(probe["inlineRan"]);
  EXPECT_EQ(probe["violations"], nlohmann::json::array({"script-src-elem"}));
  // Only the granted shell operations answer; anything else of the shell is refused.
  EXPECT_EQ(probe["notGranted"], nlohmann::json({{"err", "Command plugin:shell|open not found"}}));
  // A granted operation answers over the same channel, so the refusal above is not just a dead
  // channel.
  EXPECT_EQ(probe["maximized"], nlohmann::json({{"ok", false}}));
  // The window's channel bounds nesting like the HTTP one.
  EXPECT_EQ(probe["tooDeep"], nlohmann::json({{"err", "request body nests deeper than 512 levels"}}));

  EXPECT_EQ(seen["still_running"], "");
  EXPECT_EQ(seen["exit"], "0");
  EXPECT_EQ(state_writes(), 1);
  EXPECT_TRUE(fs::exists(screenshot));
}

// Closing the terminal that started the launcher is an exit request: the exit
// path runs and saves, as with the close button.
TEST_F(LauncherProcess, HangUpEndsTheWindowThroughTheExitPath) {
  for (auto tool : {"Xvfb", "xdotool", "xprop", "xwininfo", "import"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  auto root = fakes::source_dir();
  auto screenshot = home / "hangup.png";
  auto result = fakes::run_child({"bash", (fakes::source_dir() / "tests/window/with_xvfb.sh").string(), "1600x1000x24", "bash",
                                    (root / "tests/window/drive_window.sh").string(), binary, screenshot.string(),
                                    "hangup"},
                                   env, {}, std::chrono::seconds(120));
  auto seen = report_lines(result.out);
  SCOPED_TRACE(result.out + result.err);
  ASSERT_FALSE(seen["window"].empty());
  EXPECT_EQ(seen["still_running"], "");
  // A process killed by the hang-up signal would not report 0. This code and the single save below
  // together show that the exit path ran.
  EXPECT_EQ(seen["exit"], "0");
  EXPECT_EQ(state_writes(), 1);
}

// Records every drop event the page receives; answers 1.5 s after the first.
constexpr const char* kDropProbe = R"(
  const seen = [];
  const before = window.__quendariEvent;
  window.__quendariEvent = (name, payload) => {
    if (name === "files-dropped" || name === "file-drop-error") seen.push({ name, payload });
    return before && before(name, payload);
  };
  while (seen.length === 0) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 1500));
  return JSON.stringify(seen);
)";

TEST_F(LauncherProcess, FilesDraggedOntoThePageArriveAsOneEvent) {
  for (auto tool : {"Xvfb", "xdotool"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  auto root = fakes::source_dir();
  // The space and the non-ASCII letters check that a path survives the encoding used during a
  // drag.
  const auto first = home / "模组 a.jar";
  const auto second = home / "pack.mrpack";
  std::ofstream(first) << "a";
  std::ofstream(second) << "b";
  // This probe waits on after the first event, so a second event for the other file would show up
  // in its answer.
  env["QUENDARI_TEST_PAGE_PROBE"] = kDropProbe;
  auto result = fakes::run_child({"bash", (fakes::source_dir() / "tests/window/with_xvfb.sh").string(), "1600x1000x24", "bash",
                                  (root / "tests/window/drop_files.sh").string(), binary, QUENDARI_DRAG_SOURCE,
                                  first.string(), second.string()},
                                 env, {}, std::chrono::seconds(300));
  auto seen = report_lines(result.out);
  SCOPED_TRACE(result.out + result.err);
  ASSERT_FALSE(seen["window"].empty());
  auto probe = nlohmann::json::parse(seen["probe"], nullptr, false);
  ASSERT_TRUE(probe.is_array()) << seen["probe"];
  // Two plain strings in braces make a JSON array, in the order in which the files were handed to
  // the script.
  const nlohmann::json paths = {first.string(), second.string()};
  // Compares the whole list, so an additional event, an error event or a changed path order would
  // fail it.
  EXPECT_EQ(probe, nlohmann::json::array({{{"name", "files-dropped"}, {"payload", {{"paths", paths}}}}}));
}

}  // namespace
}  // namespace quendari::app
