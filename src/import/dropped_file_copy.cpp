/*
 * Copies an accepted dropped file into a folder and hashes the very bytes it writes, so one pass
 * both copies and verifies. The source is opened once and read through that descriptor, so
 * replacing the path afterwards does not change what is read. The digest is compared with the
 * record only after the copy is complete.
 */
#include "import/dropped_file_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "core/system_error.hpp"
#include "import/dropped_file_hash.hpp"
#include "import/dropped_file_open.hpp"
#include "import/file_writing.hpp"
#include "net/file_digest.hpp"

namespace quendari::import {
Result<std::filesystem::path> copy_dropped_file(const DroppedFile& record, const std::filesystem::path& folder,
                                                const runtime::CancelFlag& cancel) {
  const auto name = record.source.filename();
  if (name.empty()) return fail("来源文件名无效");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(system_error_text(ec.value()));
  auto source = open_dropped_file(record.source);
  // Inspection saw a regular file here: anything else now means it was swapped.
  if (!source) return fail(source.error() == kNotPlainFile ? std::string(kDropChanged) : source.error());
  const auto target = folder / name;
  // O_EXCL turns an existing entry of this name into an error, so nothing already in the folder is
  // overwritten or later unlinked by the mismatch branch.
  platform::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) return fail(last_system_error());

  net::Sha256Stream sha256;
  const std::unique_ptr<char[]> block(new char[kDropBlockBytes]);
  for (std::uint64_t offset = 0;;) {
    // Only the modpack install sets a flag here.
    if (runtime::is_cancelled(cancel)) return fail(kPackInstallCancelled);
    auto got = formats::read_at(source->fd.get(), block.get(), kDropBlockBytes, offset);
    if (!got) return fail(got.error());
    if (*got == 0) break;
    offset += *got;
    // Tested before the block is written, so the copy never grows past the limit; a file of
    // exactly 4,294,967,296 bytes still passes.
    if (offset > kDropMaxBytes) return fail("来源文件大小超限");
    sha256.update(std::string_view(block.get(), *got));
    Q_TRY(write_all(out.get(), std::string_view(block.get(), *got)));
  }
  // Write errors that surface late are reported here, ahead of the digest verdict.
  if (::fsync(out.get()) != 0) return fail(last_system_error());
  out.reset();
  if (sha256.hex() != record.sha256) {
    ::unlink(target.c_str());
    return fail(kDropChanged);
  }
  return target;
}

}  // namespace quendari::import
