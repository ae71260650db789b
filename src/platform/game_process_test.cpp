/*
 * Starts real /bin/sh scripts as the game and checks their output, descriptors, process group and
 * exit codes. A typical test drains the pipes, waits for the end and only then reaps, because the
 * pid stays reserved until reap() and may belong to another process afterwards.
 */
#include "platform/game_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace quendari::platform {
namespace {

// Reads until the end of the stream, which comes only when every holder of the write end has
// closed it, children of the script included. Taking the descriptor by value closes the read end
// on return.
std::string drain(UniqueFd fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

GameProcess start(const std::string& script, std::vector<std::string> unset = {}) {
  auto process = GameProcess::start({"/bin/sh", {"-c", script}, "/tmp", std::move(unset)});
  EXPECT_TRUE(process) << process.error();
  return std::move(*process);
}

TEST(GameProcess, OutputsArePipedInItsOwnGroupWithListedVariablesRemoved) {
  ::setenv("QUENDARI_GAME_PROCESS_TEST", "set", 1);
  auto game = start("echo \"out $(pwd) ${QUENDARI_GAME_PROCESS_TEST:-unset}\"; echo err >&2; ps -o pgid= -p $$",
                    {"QUENDARI_GAME_PROCESS_TEST"});
  const std::string out = drain(game.take_stdout());
  // Reading stdout to its end first works because the few bytes on stderr fit in the pipe; a
  // script filling that pipe would block and never end stdout.
  EXPECT_EQ(drain(game.take_stderr()), "err\n");
  EXPECT_TRUE(out.starts_with("out /tmp unset\n")) << out;
  // The second line is the group printed by ps; stoi skips the padding in front of the number.
  EXPECT_EQ(std::stoi(out.substr(out.find('\n') + 1)), game.pid()) << "the game leads its own group";
  EXPECT_EQ(game.process_group(), game.pid());
  EXPECT_EQ(game.wait_for_end(), 0);
  game.reap();
}

// Descriptors the launcher holds without close-on-exec (as sockets opened by
// libraries are) never reach the game: it starts with standard streams only.
TEST(GameProcess, TheGameHoldsOnlyTheStandardStreams) {
  // Both descriptors are opened without close-on-exec, so a plain spawn would pass them on.
  const int leaked_file = ::open("/dev/null", O_RDONLY);
  const int leaked_socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(leaked_file, 0);
  ASSERT_GE(leaked_socket, 0);
  auto game = start("ls /proc/$$/fd");
  std::istringstream listed(drain(game.take_stdout()));
  std::vector<int> open;
  for (std::string line; std::getline(listed, line);) open.push_back(std::stoi(line));
  EXPECT_EQ(game.wait_for_end(), 0);
  game.reap();
  ::close(leaked_file);
  ::close(leaked_socket);
  // An empty listing would let the loop below pass without checking anything.
  ASSERT_FALSE(open.empty());
  for (int fd : open) EXPECT_LE(fd, 2) << "descriptor " << fd << " reached the game";
}

TEST(GameProcess, TheEndStaysUnreapedUntilAskedAndSignalsCountAs128Plus) {
  auto exited = start("exit 3");
  EXPECT_EQ(exited.wait_for_end(), 3);
  // Still a zombie: its pid cannot have been given to anything else.
  EXPECT_EQ(::kill(exited.pid(), 0), 0);
  EXPECT_EQ(exited.wait_for_end(), 3) << "looking again does not reap";
  exited.reap();
  EXPECT_NE(::kill(exited.pid(), 0), 0);

  auto killed = start("kill -KILL $$");
  // SIGKILL is signal 9, so 128 + 9 = 137.
  EXPECT_EQ(killed.wait_for_end(), 137);
  killed.reap();
}

// The state letter of a process in /proc ('Z' once it has ended), or none.
std::optional<char> process_state(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line) || line.rfind(')') == std::string::npos) return std::nullopt;
  // The process name stands in parentheses and may itself contain spaces or a closing one, so the
  // state is found from the last parenthesis: in "42 (sleep) S" it is two characters further on.
  return line[line.rfind(')') + 2];
}

TEST(GameProcess, TerminateReachesTheWholeGroup) {
  auto game = start("sleep 30 & echo $!; wait");
  auto out = game.take_stdout();
  char buffer[32] = {};
  // A single read, since the sleeping child also holds the write end and draining would last its
  // 30 seconds. The buffer keeps a final zero for atoi.
  ASSERT_GT(::read(out.get(), buffer, sizeof buffer - 1), 0);
  const int child = std::atoi(buffer);
  for (int i = 0; i < 100 && process_state(child) && process_state(child) != 'S'; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(terminate_process_group(game.process_group()));
  EXPECT_EQ(game.wait_for_end(), 128 + SIGTERM);
  game.reap();
  // The sleeping child got the signal too (an ended child waits as 'Z' for its new parent).
  std::optional<char> state;
  for (int i = 0; i < 100 && (state = process_state(child)) && *state != 'Z'; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(!state || *state == 'Z') << *state;
}

TEST(GameProcess, AProgramThatCannotStartIsTheSystemText) {
  // With no working folder set, the error can only concern the program itself.
  auto missing = GameProcess::start({"/nonexistent/java", {}, {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quendari::platform
