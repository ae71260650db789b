/*
 * Drains a game output stream into the run log, masking secrets on the way. start_run_log has to
 * run first, because the copier opens the log without creating it. Bytes gather in pending until a
 * line end arrives, pass through masking and are appended; start_game_output_copier runs the same
 * loop on a spawned task and returns a future for its end.
 */
#include "launch/game_output_copier.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "assistant/ai_chat/held_secrets.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::launch {

namespace {

// write may take fewer bytes than offered, so the loop goes on from where it stopped; an
// interrupted call is simply repeated.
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

void copy_game_output(platform::UniqueFd stream, const std::filesystem::path& run_log,
                      const std::vector<std::string>& secrets) {
  // O_APPEND puts each write at the current end, so copiers sharing one log do not overwrite each
  // other. O_NOFOLLOW refuses a symbolic link in the log's place.
  platform::UniqueFd log(::open(run_log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
  if (!log.valid()) return;
  char buffer[kCopyChunk];
  std::size_t copied = 0;
  // Whole lines are masked, so a secret is never split between two writes;
  // a line longer than the cap is masked as far as it came.
  std::string pending;
  // Counts bytes before masking. A piece that starts below the cap is written whole: with 10 bytes
  // left, a piece of 100 still goes in, and the next one is dropped.
  auto keep = [&](std::size_t size) {
    if (copied < kCopyCap) {
      const std::string masked = ai_chat::replace_secret_values(std::string_view(pending).substr(0, size), secrets);
      write_whole(log.get(), masked.data(), masked.size());
    }
    copied += size;
    pending.erase(0, size);
  };
  while (true) {
    const ssize_t n = ::read(stream.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Leaving the loop here would stop the draining. Reading goes on, and a rest still in pending
    // is discarded by the last keep.
    if (copied >= kCopyCap) continue;
    pending.append(buffer, static_cast<std::size_t>(n));
    // Takes everything up to the last line end: "ab\ncd" keeps three bytes and leaves cd waiting
    // for more.
    const auto line_end = pending.rfind('\n');
    if (line_end != std::string::npos) {
      keep(line_end + 1);
    } else if (pending.size() >= kCopyCap) {
      keep(pending.size());
    }
  }
  // The stream may end without a final line break; that last part is kept too.
  if (!pending.empty()) keep(pending.size());
}

void start_run_log(const std::filesystem::path& run_log, std::string_view header) {
  platform::UniqueFd log(::open(run_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!log.valid()) return;
  ::fchmod(log.get(), 0600);  // a log left by an earlier version may be readable by all
  write_whole(log.get(), header.data(), header.size());
}

std::shared_future<void> start_game_output_copier(platform::UniqueFd stream, std::filesystem::path run_log,
                                                  std::vector<std::string> secrets) {
  // A promise cannot be copied, so sharing it keeps the lambda copyable. The shared pointer to the
  // descriptor also lets a lambda that is not mutable move it out.
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> ended = done->get_future().share();
  auto fd = std::make_shared<platform::UniqueFd>(std::move(stream));
  runtime::spawn([fd, run_log = std::move(run_log), secrets = std::move(secrets), done] {
    copy_game_output(std::move(*fd), run_log, secrets);
    done->set_value();
  });
  return ended;
}

}  // namespace quendari::launch
