/*
 * Collects small writes in memory and passes them to the descriptor when the buffer cannot take
 * the next piece. The destructor does not flush, so callers must call flush() last and check its
 * result, or the tail of the text is lost.
 */
#include "formats/buffered_file_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "core/system_error.hpp"

namespace quendari::formats {

Status write_all_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    // A short write just shortens the view, and the loop sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return ok();
}

Result<BufferedFileWriter> BufferedFileWriter::create(const std::filesystem::path& path, std::size_t buffer) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) return fail(last_system_error());
  return BufferedFileWriter(std::move(fd), buffer);
}

BufferedFileWriter::BufferedFileWriter(UniqueFd fd, std::size_t capacity)
    : fd_(std::move(fd)), buffer_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

Status BufferedFileWriter::write_decimal(std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so the conversion
  // cannot run out of room.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

Status BufferedFileWriter::flush() {
  // The count is cleared before writing, so bytes of a failed flush are not sent again by a later
  // one.
  const std::size_t used = std::exchange(used_, 0);
  return write_all_bytes(fd_.get(), std::string_view(buffer_.get(), used));
}

Status BufferedFileWriter::write_slow(std::string_view text) {
  // Older bytes must leave first to keep the order. With 8192 bytes of capacity and 8000 held, a
  // piece of 500 is buffered after the flush, while one of 10000 goes straight out.
  Q_TRY(flush());
  if (text.size() >= capacity_) return write_all_bytes(fd_.get(), text);
  std::copy(text.begin(), text.end(), buffer_.get());
  used_ = text.size();
  return ok();
}

}  // namespace quendari::formats
