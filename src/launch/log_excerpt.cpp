/*
 * Turns one log file into a bounded, masked excerpt. The entry is checked without following links,
 * then its type and write time decide whether it is opened at all, and the display name decides
 * which parts are read. The raw bytes are then made valid text, stripped of credentials and
 * shortened, in that order, before they go into the record.
 */
#include "launch/log_excerpt.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/utf8.hpp"
#include "platform/game_process.hpp"
#include "state/redaction.hpp"

namespace quendari::launch {

namespace {

std::optional<std::uint64_t> millis_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  // Seconds and nanoseconds both round down to milliseconds: 5 s and 1,999,999 ns give 5001.
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

// Reads exactly `count` bytes at `offset` (fewer only at the end of the file).
bool read_at(int fd, std::uint64_t offset, std::size_t count, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + count);
  std::size_t got = 0;
  while (got < count) {
    // A short read continues from where it stopped; pread leaves the descriptor's own position
    // alone, so head and tail reads do not affect each other.
    const ssize_t n = ::pread(fd, out.data() + start + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the zero bytes that the resize above added but the file could not fill.
  out.resize(start + got);
  return true;
}

// The profile folder as text; unknown when $HOME is unset, empty or the root,
// so that nothing in the text is replaced then.
std::optional<std::string> profile_text() {
  const char* home = std::getenv("HOME");
  if (!home || !*home || std::string_view(home) == "/") return std::nullopt;
  return std::string(home);
}

// The search goes on behind each match in the source, so inserted text is never searched again.
// `what` must not be empty, or the search would not advance; profile_text never yields an empty
// string.
std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
    out.append(text.substr(from, at - from)).append(with);
    from = at + what.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::optional<std::uint64_t> modified_millis(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return millis_of(st);
}

std::optional<GameErrorLog> read_log_excerpt(const std::filesystem::path& path, std::string_view display_name,
                                             std::uint64_t started_at) {
  struct stat st {};
  // Folders and links never; nor FIFOs or devices, which a read could hang on.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto modified = millis_of(st);
  // A file written in the same millisecond as the start still counts as this run's.
  if (!modified || *modified < started_at) return std::nullopt;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;

  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::string bytes;
  bool read_ok = true;
  if (display_name.starts_with("crash-reports/") || display_name.starts_with("hs_err")) {
    if (size <= kCrashWholeLimit) {
      // Asks for the limit rather than the measured size, so bytes appended since the check are
      // still picked up.
      read_ok = read_at(fd.get(), 0, kCrashWholeLimit, bytes);
    } else {
      read_ok = read_at(fd.get(), 0, kCrashHeadTail, bytes);
      bytes += kMiddleOmitted;
      // For 20000 bytes the head is 0 to 8191 and the tail starts at 11808. Above the whole-file
      // limit the two cannot overlap, and the subtraction cannot go below zero.
      read_ok = read_ok && read_at(fd.get(), size - kCrashHeadTail, kCrashHeadTail, bytes);
    }
  } else {
    // A log of 20000 bytes is read from offset 7712; one shorter than the limit is read from its
    // start.
    read_ok = read_at(fd.get(), size > kLogTail ? size - kLogTail : 0, kLogTail, bytes);
  }
  if (!read_ok) return std::nullopt;

  std::string text = state::redact_credentials(utf8_lossy(bytes));
  if (auto home = profile_text()) text = replace_all(text, *home, "~");
  return GameErrorLog{std::string(display_name), std::move(text), *modified};
}

}  // namespace quendari::launch
