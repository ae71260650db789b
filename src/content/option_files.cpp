/*
 * Reads a settings file as bounded UTF-8 text and rewrites chosen keys in it.
 * update_key_value_file refuses while the game runs, takes the old text from read_config_text and
 * writes the new text only when that read succeeded. An absent file reads as empty, so the rewrite
 * then starts from nothing but the entries. The shared state is the injected metadata error, an
 * atomic that each read loads once.
 */
#include "content/option_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "state/file_safety.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::content {

namespace {

std::atomic<int> metadata_fault{0};

Result<std::string> unreadable(int error_number) {
  return fail(std::string(kConfigUnreadablePrefix) + system_error_text(error_number));
}

}  // namespace

void inject_config_metadata_fault(int error_number) { metadata_fault.store(error_number); }

Result<std::string> read_config_text(const std::filesystem::path& base, std::string_view rel) {
  auto confined = state::confine_relative_path(base, rel);
  if (!confined) return fail(std::move(confined.error()));
  const std::filesystem::path& path = *confined;
  struct stat info {};
  int error_number = metadata_fault.load();
  // A non-zero injected error takes the place of stat, which is then not called.
  if (error_number == 0 && ::stat(path.c_str(), &info) != 0) error_number = errno;
  // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
  if (error_number == ENOENT || error_number == ENOTDIR) return std::string();
  if (error_number != 0) return fail(system_error_text(error_number));

  // O_NONBLOCK: a FIFO put in place of the file must not hang the operation lock.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(last_system_error());
  // The path may name something else since stat, so size and type are taken from the opened file
  // itself.
  if (::fstat(fd.get(), &info) != 0) return fail(last_system_error());
  if (static_cast<std::uint64_t>(info.st_size) > kConfigMaxBytes) return fail(kConfigTooLarge);
  if (S_ISDIR(info.st_mode)) return unreadable(EISDIR);
  if (!S_ISREG(info.st_mode)) return unreadable(EINVAL);

  // One byte beyond the limit shows a file that grew after the size check.
  std::string bytes(kConfigMaxBytes + 1, '\0');
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is repeated; another error gives up the bytes read so far.
      if (errno == EINTR) continue;
      return unreadable(errno);
    }
    used += static_cast<std::size_t>(n);
  }
  if (used > kConfigMaxBytes) return fail(kConfigTooLarge);
  bytes.resize(used);
  // Invalid UTF-8 is refused, not repaired, so a rewrite cannot alter bytes in lines it was not
  // asked to change.
  if (!is_valid_utf8(bytes)) return unreadable(EILSEQ);
  return bytes;
}

Status update_key_value_file(state::AppState& state, const state::Instance& instance, std::string_view rel,
                             const OptionEntries& entries, char separator) {
  Q_TRY(state::ensure_instance_not_running(state, instance.id));
  const std::filesystem::path game_dir(instance.game_dir);
  auto target = state::confine_relative_path(game_dir, rel);
  if (!target) return fail(std::move(target.error()));
  auto text = read_config_text(game_dir, rel);
  if (!text) return fail(std::move(text.error()));
  return state::write_file_atomically(*target, rewrite_key_value_text(*text, entries, separator));
}

}  // namespace quendari::content
