#include "formats/file_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/system_error.hpp"

namespace quendari::formats {

std::optional<RegularFile> open_regular_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  return RegularFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

Result<std::size_t> read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < n) {
    const ssize_t got = ::pread(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Result<std::string> read_up_to(const RegularFile& file, std::uint64_t offset, std::size_t limit) {
  // Sized by the file, never by a count read from it; a file that grew since
  // it was opened is read up to the size seen then, plus one byte so growth
  // past a cap still shows.
  const std::uint64_t present = file.size > offset ? file.size - offset : 0;
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(present + 1, limit)), '\0');
  auto got = read_at(file.fd.get(), bytes.data(), bytes.size(), offset);
  if (!got) return fail(std::move(got.error()));
  bytes.resize(*got);
  return bytes;
}

}  // namespace quendari::formats
