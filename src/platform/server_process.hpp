#pragma once
// A long-running server child (the game's dedicated server): an argument
// vector, never a shell line; standard input and output are pipes the
// launcher holds; standard error goes to a file the caller opened (appending);
// its own process group. It is never killed from here and gets no
// parent-death signal: the server outlives whoever started it and is only
// ever asked to stop through its input.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::platform {

struct ServerCommand {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program's own name
  std::filesystem::path cwd;
  int stderr_fd = -1;  // the child's standard error (a log opened for appending)
};

struct ServerStartError {
  enum class Kind { input_pipe, output_pipe, spawn };
  Kind kind = Kind::spawn;
  std::string text;  // the system's error text
};

class ServerProcess {
 public:
  static std::expected<ServerProcess, ServerStartError> start(const ServerCommand& command);

  ServerProcess(ServerProcess&& other) noexcept = default;
  ServerProcess& operator=(ServerProcess&& other) noexcept = default;

  int pid() const { return pid_; }
  // The write end of its input and the read end of its output, handed over once.
  UniqueFd take_input() { return std::move(input_); }
  UniqueFd take_output() { return std::move(output_); }
  // Blocks until the server has ended and collects it; false when waiting failed.
  bool wait();

 private:
  ServerProcess(int pid, UniqueFd input, UniqueFd output)
      : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}
  int pid_ = -1;
  UniqueFd input_;
  UniqueFd output_;
};

// Writes all of `bytes` to a pipe whose reader may be gone: a broken pipe is
// an error answer here, never a signal that ends the launcher.
bool write_pipe_quietly(int fd, std::string_view bytes);

}  // namespace quendari::platform
