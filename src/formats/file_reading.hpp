#pragma once
// Reading outside files without ever blocking on them: a descriptor that
// closes itself, an open that refuses links and anything but a regular file
// (a FIFO would otherwise hang a job holding the operation lock), and
// positioned reads that retry interrupted calls.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::formats {

using platform::UniqueFd;

// An open regular file and its size at opening.
struct RegularFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens for reading without following a final link and without blocking;
// nothing when the path cannot be opened or is not a regular file (errno
// holds the reason where the system gave one).
std::optional<RegularFile> open_regular_file(const std::filesystem::path& path);

// Reads up to n bytes at offset, fewer only at the end of the file. EINTR is
// retried; any other failure answers the system's error text.
Result<std::size_t> read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset);

// Up to `limit` bytes from offset on (fewer at the end of the file), in a
// buffer sized by what the file really holds.
Result<std::string> read_up_to(const RegularFile& file, std::uint64_t offset, std::size_t limit);

}  // namespace quendari::formats
