#pragma once
// Copying a file into a new file that must not exist yet (O_EXCL), flushed to
// disk; a partial copy is removed.
#include <cstdint>
#include <filesystem>

#include "core/result.hpp"

namespace quendari::content {

// Test seam of a copy: fail with `error_number` once `after_bytes` were written.
struct CopyFault {
  int error_number = 0;
  std::uint64_t after_bytes = 0;
};

// Copies from the open descriptor `source` (from its current offset) into the
// new file `target`; the number of bytes copied, or the system's error text.
Result<std::uint64_t> copy_fd_to_new_file(int source, const std::filesystem::path& target, CopyFault fault = {});

// The same from a path (links not followed).
Result<std::uint64_t> copy_file_to_new(const std::filesystem::path& source, const std::filesystem::path& target,
                                       CopyFault fault = {});

}  // namespace quendari::content
