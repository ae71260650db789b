/*
 * Hashes a dropped file block by block through one open descriptor, giving the digest that a later
 * copy is compared with.
 */
#include "import/dropped_file_hash.hpp"

#include <memory>

#include "import/dropped_file_open.hpp"
#include "net/file_digest.hpp"

namespace quendari::import {

Result<std::string> hash_dropped_file(const std::filesystem::path& path, std::uint64_t limit) {
  auto file = open_dropped_file(path);
  if (!file) return fail(file.error());
  net::Sha256Stream sha256;
  const std::unique_ptr<char[]> block(new char[kDropBlockBytes]);
  for (std::uint64_t offset = 0;;) {
    auto got = formats::read_at(file->fd.get(), block.get(), kDropBlockBytes, offset);
    if (!got) return fail(got.error());
    if (*got == 0) break;
    offset += *got;
    // Counts the bytes really read, so a file that grows during the read is stopped too; exactly
    // `limit` bytes pass.
    if (offset > limit) return fail("文件超出导入大小限制");
    sha256.update(std::string_view(block.get(), *got));
  }
  return sha256.hex();
}

}  // namespace quendari::import
