/*
 * Turns one downloaded encrypted archive into a plaintext file, with the record as the yardstick
 * throughout. The archive's own hash and shape are checked first, then its entry is opened with a
 * password derived from the device key and the recorded plaintext hash. The plaintext is hashed
 * while it is written, so its verdict comes only at the end: a failure can leave a partial
 * destination, whose content counts only after ok.
 */
#include "backup/restore_object.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <memory>

#include "backup/object_payload.hpp"
#include "backup/world_collection.hpp"
#include "core/system_error.hpp"
#include "formats/buffered_file_writer.hpp"
#include "formats/zip_archive.hpp"
#include "net/file_digest.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::backup {
namespace {

constexpr std::size_t kRestoreBlock = 64 * 1024;

}  // namespace

Status restore_backup_object(const std::filesystem::path& object_file, const FileRecord& record, const DeviceKey& key,
                             const runtime::CancelFlag& cancel, const std::filesystem::path& destination) {
  auto object = sha256_file_hex(object_file, cancel, kRestoreCancelled);
  if (!object) return fail(std::move(object.error()));
  if (*object != record.object) return fail(kObjectHashMismatch);

  auto archive = formats::open_zip_archive(object_file);
  if (!archive) return fail(std::move(archive.error()));
  if (archive->entry_count() != 1) return fail(kObjectNotOneEntry);
  auto password = derive_object_password(key, record.sha256);
  if (!password) return fail(std::move(password.error()));
  auto reader = archive->open_entry_with_password(0, *password);
  // Wiped before the reader is tested, so the failure return below cannot skip it.
  OPENSSL_cleanse(password->data(), password->size());
  if (!reader) return fail(kObjectWrongDevice);
  auto entry = archive->entry(0);
  if (!entry || entry->name != kPayloadEntry || entry->size != record.size || entry->size > kBackupMaxFileSize) {
    return fail(kObjectEntryInvalid);
  }

  // O_EXCL makes an existing destination an error, so a restore never overwrites a file.
  platform::UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!out.valid()) return fail(last_system_error());
  net::Sha256Stream sha;
  const std::unique_ptr<char[]> block(new char[kRestoreBlock]);
  std::uint64_t total = 0;
  for (;;) {
    if (runtime::is_cancelled(cancel)) return fail(kRestoreCancelled);
    auto got = reader->read(block.get(), kRestoreBlock);
    // Blocks handed out before the library's final check only ever reach the staging folder.
    if (!got) return fail(kObjectReadFailed);
    if (*got == 0) break;
    total += *got;
    // Checked before the write, so no more than record.size bytes reach the disk; a stream that
    // ends short is caught after the loop.
    if (total > record.size) return fail(kPlaintextTooLarge);
    sha.update(std::string_view(block.get(), *got));
    Q_TRY(formats::write_all_bytes(out.get(), std::string_view(block.get(), *got)));
  }
  if (::fsync(out.get()) != 0) return fail(last_system_error());
  if (total != record.size || sha.hex() != record.sha256) return fail(kPlaintextMismatch);
  return ok();
}

}  // namespace quendari::backup
