#pragma once
// A new archive of exactly one entry, compressed with Deflate level 9 and
// encrypted with WinZip AES-256, dated 1980-01-01 00:00, no comment, no ZIP64.
// The entry's bytes are streamed from an open file in 64 KiB blocks up to its
// end, so a file that grows while it is read is read whole and the caller's
// digest of the blocks sees the growth.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.hpp"

namespace quendari::formats {

inline constexpr std::size_t kAesEntryBlock = 64 * 1024;

struct AesEntrySource {
  int fd = -1;  // read from its start
  // The size the library is told up front; without it, it writes ZIP64.
  std::uint64_t size = 0;
  // Given every block as it is read; a failure stops the write with its text.
  std::function<Status(std::string_view block)> on_block;
};

// Writes the archive at `path`, which must not exist yet. The library writes
// through its own temporary sibling ("<name>.XXXXXX") and removes it on
// failure; on failure nothing is left at `path`.
Status write_aes_zip_entry(const std::filesystem::path& path, std::string_view entry_name, std::string_view password,
                           const AesEntrySource& source);

}  // namespace quendari::formats
