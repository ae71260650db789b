#include "launch/game_output_copier.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/runtime/runtime.hpp"

namespace quendari::launch {

namespace {

void write_whole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk loses output, never the game
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::filesystem::path run_log_path(const std::filesystem::path& data_dir, const std::string& instance_id) {
  return data_dir / "logs" / (instance_id + ".log");
}

void copy_game_output(platform::UniqueFd stream, const std::filesystem::path& run_log) {
  platform::UniqueFd log(::open(run_log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
  if (!log.valid()) return;
  char buffer[kCopyChunk];
  std::size_t copied = 0;
  while (true) {
    const ssize_t n = ::read(stream.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // The chunk that crosses the cap is still written whole.
    if (copied < kCopyCap) write_whole(log.get(), buffer, static_cast<std::size_t>(n));
    copied += static_cast<std::size_t>(n);
  }
}

std::shared_future<void> start_game_output_copier(platform::UniqueFd stream, std::filesystem::path run_log) {
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> ended = done->get_future().share();
  auto fd = std::make_shared<platform::UniqueFd>(std::move(stream));
  runtime::spawn([fd, run_log = std::move(run_log), done] {
    copy_game_output(std::move(*fd), run_log);
    done->set_value();
  });
  return ended;
}

}  // namespace quendari::launch
