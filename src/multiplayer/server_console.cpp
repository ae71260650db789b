#include "multiplayer/server_console.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {
namespace {

constexpr std::size_t kOutputBlock = 8192;

void append_console_line(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One line of output without its line end; false when reading must end (a
// line that is not UTF-8).
bool take_console_line(ServerConsole& console, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!is_valid_utf8(line)) return false;
  std::string logged(line);
  logged += '\n';
  append_console_line(console.log.get(), logged);
  if (line.find(kServerStartedMark) != std::string_view::npos) console.ready.set(true);
  return true;
}

// Reads the output to its end, a read failure or a line that is not UTF-8;
// writes the stop command once the stop request fires or its sender goes.
void read_server_output(ServerConsole& console, std::chrono::milliseconds stop_poll) {
  std::string pending;
  char block[kOutputBlock];
  bool stop_written = false;
  while (true) {
    if (!stop_written && console.stop.state() != runtime::OneShotState::pending) {
      // A server that has already gone fails the write; that is not an error here.
      (void)platform::write_pipe_quietly(console.input.get(), kServerStopCommand);
      stop_written = true;
    }
    pollfd watched{console.output.get(), POLLIN, 0};
    const int ready = ::poll(&watched, 1, stop_written ? -1 : static_cast<int>(stop_poll.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) continue;
    const ssize_t n = ::read(console.output.get(), block, sizeof block);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    if (n == 0) {
      // The last line may end without a line feed.
      if (!pending.empty()) (void)take_console_line(console, pending);
      return;
    }
    pending.append(block, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      if (!take_console_line(console, std::string_view(pending).substr(start, end - start))) return;
      start = end + 1;
    }
    pending.erase(0, start);
  }
}

}  // namespace

void run_server_console(ServerConsole console, std::chrono::milliseconds stop_poll) {
  read_server_output(console, stop_poll);
  // Reading is over: the stop request is no longer listened to, and the
  // output pipe goes so that the server never blocks on a full one.
  console.output.reset();
  console.input.reset();
  (void)console.process.wait();
  console.finished.set(true);
}

void start_server_console(ServerConsole console) {
  auto owned = std::make_shared<ServerConsole>(std::move(console));
  runtime::spawn([owned] { run_server_console(std::move(*owned)); });
}

}  // namespace quendari::multiplayer
