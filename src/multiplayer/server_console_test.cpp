// The console task against a real child (a shell standing in for the
// server): the start line, the stop command, line ends, and the end of
// reading on output that is not UTF-8.
#include "multiplayer/server_console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;

// A console over `sh -c script`, its standard error and the console's lines
// both appended to console.log in the scratch folder.
struct ShellServer {
  quendari::fakes::TempDir dir;
  runtime::OneShotSender stop;
  runtime::WatchReceiver ready;
  runtime::WatchReceiver finished;

  explicit ShellServer(const std::string& script) {
    const auto log_path = dir / "console.log";
    platform::UniqueFd error_log(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    platform::ServerCommand command{"/bin/sh", {"-c", script}, dir.path(), error_log.get()};
    auto process = platform::ServerProcess::start(command);
    EXPECT_TRUE(process) << process.error().text;
    auto [stop_sender, stop_receiver] = runtime::make_one_shot();
    auto [ready_sender, ready_receiver] = runtime::make_watch(false);
    auto [finished_sender, finished_receiver] = runtime::make_watch(false);
    stop = std::move(stop_sender);
    ready = std::move(ready_receiver);
    finished = std::move(finished_receiver);
    ServerConsole console{std::move(*process), {}, {}, {}, stop_receiver, std::move(ready_sender),
                          std::move(finished_sender)};
    console.input = console.process.take_input();
    console.output = console.process.take_output();
    console.log = platform::UniqueFd(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    start_server_console(std::move(console));
  }
  std::string log() const { return quendari::fakes::read_file(dir / "console.log"); }
  bool log_holds(const std::string& text, std::chrono::milliseconds limit = 20s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  bool ended(std::chrono::milliseconds limit = 20s) { return finished.wait_for_value(true, limit); }
};

TEST(ServerConsole, StartLineStopCommandAndLineEnds) {
  ShellServer server(
      "printf 'Starting\\r\\n[INFO] Done loading spawn\\n'; read line; "
      "printf 'Done (0.4s)! For help, type \"help\" after %s\\r\\n' \"$line\"; exit 0");
  ASSERT_TRUE(server.log_holds("Done loading spawn\n"));
  EXPECT_FALSE(server.ready.value()) << "\"Done\" without its parenthesis is not the start line";
  server.stop.send();
  ASSERT_TRUE(server.ended());
  EXPECT_TRUE(server.ready.value());
  EXPECT_EQ(server.log(),
            "Starting\n[INFO] Done loading spawn\nDone (0.4s)! For help, type \"help\" after stop\n");
}

TEST(ServerConsole, StopBeforeTheStartLineOrADroppedSenderWritesStop) {
  for (const bool drop : {false, true}) {
    ShellServer server("read line; echo \"got $line\"; echo \"Done (0.1s)!\"; exit 0");
    if (drop) server.stop = runtime::OneShotSender();
    else server.stop.send();
    ASSERT_TRUE(server.ended()) << drop;
    EXPECT_EQ(server.log(), "got stop\nDone (0.1s)!\n") << drop;
    EXPECT_TRUE(server.ready.value()) << "the output is read to its end after the stop";
  }
}

TEST(ServerConsole, OutputThatIsNotUtf8EndsReadingButTheExitIsAwaited) {
  // After the bad line the console closes the server's input: `read` meets
  // its end and the shell says so on standard error before it exits.
  ShellServer server(
      "printf 'first\\n\\377\\376\\nDone (1.0s)!\\n'; read line || echo 'input closed' >&2; sleep 0.2; exit 0");
  ASSERT_TRUE(server.ended());
  EXPECT_FALSE(server.ready.value()) << "lines after the bad one are not read";
  EXPECT_EQ(server.log(), "first\ninput closed\n");
  server.stop.send();  // nobody listens any more; nothing breaks
}

TEST(ServerConsole, AServerThatEndsByItselfSetsFinished) {
  ShellServer server("echo 'Done (0.2s)!'; echo 'last line without an end' ; printf 'tail'");
  ASSERT_TRUE(server.ended());
  EXPECT_EQ(server.log(), "Done (0.2s)!\nlast line without an end\ntail\n");
}

}  // namespace
}  // namespace quendari::multiplayer
