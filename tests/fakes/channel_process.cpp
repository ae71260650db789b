/*
 * Starts the program named by QUENDARI_BINARY and gathers its standard output through a pipe. The
 * constructor spawns it, and the readers share one growing buffer filled by read_more, so text
 * taken in for the first line is still there when the whole output is asked for. Waiting for the
 * end is separate from reading, and its result decides whether the destructor still has a process
 * to kill.
 */
#include "tests/fakes/channel_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <thread>
#include <vector>

namespace quendari::fakes {

ChannelProcess::ChannelProcess(const std::map<std::string, std::string>& vars,
                               const std::optional<std::filesystem::path>& stderr_file) {
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  // Taken only once env is complete, because growing that vector would move the strings these
  // pointers refer to.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  // A return here leaves pid_ and out_ at -1, so started() is false and the destructor has nothing
  // to do.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on standard output survives the exec, while both original pipe ends close there
  // through O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (stderr_file)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  const char* binary = std::getenv("QUENDARI_BINARY");
  char* argv[] = {const_cast<char*>(binary ? binary : "quendari"), nullptr};
  if (!binary || posix_spawn(&pid_, binary, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  out_ = out[0];
}

ChannelProcess::~ChannelProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

bool ChannelProcess::read_more(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // At the end of output poll reports a hang-up, and the read below then returns 0.
  pollfd p{out_, POLLIN, 0};
  if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buffer[4096];
  ssize_t n = ::read(out_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::string ChannelProcess::first_line(std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (output_.find('\n') == std::string::npos && read_more(deadline)) {
  }
  // Without a line break find gives npos, so whatever arrived before the end or the deadline is
  // returned.
  return output_.substr(0, output_.find('\n'));
}

std::string ChannelProcess::output_to_end(std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (read_more(deadline)) {
  }
  return output_;
}

int ChannelProcess::wait_for_end(std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Keeps the destructor from signalling a process id that the system may have given to
      // another process.
      reaped_ = true;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

void ChannelProcess::signal(int sig) { ::kill(pid_, sig); }

std::optional<ChannelLine> parse_channel_line(const std::string& line) {
  static const std::regex form(R"(^channel: http://127\.0\.0\.1:(\d+)/\?token=([A-Za-z0-9_-]{43})$)");
  std::smatch m;
  // The whole line must match, so a trailing space or a token of 42 characters yields nullopt.
  if (!std::regex_match(line, m, form)) return std::nullopt;
  return ChannelLine{static_cast<std::uint16_t>(std::stoi(m[1])), m[2]};
}

}  // namespace quendari::fakes
