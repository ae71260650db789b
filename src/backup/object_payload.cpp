/*
 * Turns a world file into an encrypted archive in a cache directory and a record that describes
 * both. PackJob::pack stamps and hashes the file, asks object_for for the archive of that hash,
 * then stamps the file again to catch changes. Callers with the same hash share one call to
 * produce, which reuses the cached archive or writes a partial one. ArchiveBatch collects the
 * partials and gives them their final names in groups, so a record can exist before its archive is
 * in place, and the job has to be finished before the record is used.
 */
#include "backup/object_payload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cstdio>
#include <memory>

#include "backup/backup_labels.hpp"
#include "backup/pack_job.hpp"
#include "core/digest_hex.hpp"
#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "formats/aes_zip_entry.hpp"
#include "formats/file_reading.hpp"
#include "net/file_digest.hpp"

namespace quendari::backup {
namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Two stamps are equal only if size and modification time match to the nanosecond, so a rewrite of
// the same length still shows when it moves the time.
struct FileStamp {
  std::uint64_t size = 0;
  timespec mtime{};
  bool operator==(const FileStamp& o) const {
    return size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct OpenedFile {
  formats::RegularFile file;
  FileStamp stamp;
};

// Never follows a link or blocks on a FIFO: those are refused with the system's text.
Result<OpenedFile> open_world_file(const std::filesystem::path& path) {
  auto file = formats::open_regular_file(path);
  if (!file) return fail(last_system_error());
  struct stat st {};
  // Asks the open descriptor, not the path, so the stamp belongs to the very file that was opened
  // even if the path is replaced meanwhile.
  if (::fstat(file->fd.get(), &st) != 0) return fail(last_system_error());
  return OpenedFile{std::move(*file), FileStamp{static_cast<std::uint64_t>(st.st_size), st.st_mtim}};
}

// Either the caller's flag or the optional second flag halts the work; a null stop leaves just the
// first.
bool halted(const runtime::CancelFlag& cancel, const std::atomic<bool>* stop) {
  return runtime::is_cancelled(cancel) || (stop != nullptr && stop->load());
}

struct HashedFile {
  std::string hex;
  std::uint64_t bytes = 0;
};

Result<HashedFile> hash_file(const std::filesystem::path& path, const runtime::CancelFlag& cancel,
                             std::string_view cancel_text, const std::atomic<bool>* stop) {
  auto opened = open_world_file(path);
  if (!opened) return fail(std::move(opened.error()));
  net::Sha256Stream sha;
  const std::unique_ptr<char[]> block(new char[kBlock]);
  HashedFile hashed;
  for (;;) {
    // Tested before each read, the first included, so even an empty file reports a cancel.
    if (halted(cancel, stop)) return fail(std::string(cancel_text));
    // The running byte count is also the read offset, so a short read simply continues where it
    // ended. With full reads, 150,000 bytes arrive as 65,536, 65,536 and 18,928, and the next read
    // returns 0 and ends the loop.
    auto got = formats::read_at(opened->file.fd.get(), block.get(), kBlock, hashed.bytes);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    sha.update(std::string_view(block.get(), *got));
    hashed.bytes += *got;
  }
  hashed.hex = sha.hex();
  return hashed;
}

// lstat does not follow links, so a link under an archive's name does not count as a cached
// archive.
bool is_plain_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<std::string> sha256_file_hex(const std::filesystem::path& path, const runtime::CancelFlag& cancel,
                                    std::string_view cancel_text, const std::atomic<bool>* stop) {
  auto hashed = hash_file(path, cancel, cancel_text, stop);
  if (!hashed) return fail(std::move(hashed.error()));
  return std::move(hashed->hex);
}

// The password depends on just the device key and the content hash, so it can be derived again
// whenever an archive has to be opened and need not be stored.
Result<std::string> derive_object_password(const DeviceKey& key, std::string_view sha256_hex) {
  std::string label(kFileLabel);
  label += sha256_hex;
  auto derived = derive_backup_key(key, label);
  if (!derived) return fail(std::move(derived.error()));
  return hex_text(derived->data(), derived->size());
}

std::filesystem::path cache_archive_path(const std::filesystem::path& cache_dir, std::string_view sha256_hex) {
  return cache_dir / (std::string(sha256_hex) + ".zip");
}

Status ArchiveBatch::add(std::filesystem::path partial, std::filesystem::path final_name, std::uint64_t bytes) {
  bool full = false;
  {
    std::lock_guard lock(mutex_);
    pending_.emplace_back(std::move(partial), std::move(final_name));
    pending_bytes_ += bytes;
    full = pending_.size() >= kMaxArchives || pending_bytes_ >= kMaxBytes;
  }
  // flush locks the same mutex, so it runs after the scope above has released it. The archive that
  // reaches a limit is part of the batch it triggers.
  return full ? flush() : ok();
}

Status ArchiveBatch::flush() {
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> batch;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock gives each partial to exactly one flush; archives added during the
    // slow disk work below wait for the next one.
    batch.swap(pending_);
    pending_bytes_ = 0;
  }
  if (batch.empty()) return ok();
  auto drop_all = [&](std::string text) -> Status {
    for (const auto& [partial, _] : batch) std::remove(partial.c_str());
    return fail(std::move(text));
  };
  formats::UniqueFd dir(::open(cache_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return drop_all(last_system_error());
  // One sync for the whole batch: an fsync per file costs minutes on 20,000 files.
  if (::syncfs(dir.get()) != 0) return drop_all(last_system_error());
  // The data is on disk before any rename, so a final name does not appear ahead of its content.
  // One failed rename drops its own partial, the others still go ahead, and the first error is
  // reported.
  std::optional<std::string> failure;
  for (const auto& [partial, final_name] : batch) {
    if (::rename(partial.c_str(), final_name.c_str()) != 0) {
      if (!failure) failure = last_system_error();
      std::remove(partial.c_str());
    }
  }
  // The renames came after the sync above, so the directory needs its own fsync to make the new
  // names durable.
  if (::fsync(dir.get()) != 0 && !failure) failure = last_system_error();
  if (failure) return fail(std::move(*failure));
  return ok();
}

Result<PackedObject> PackJob::produce(const BackupFileEntry& entry, const std::string& sha256, std::uint64_t size) {
  const auto final_name = cache_archive_path(cache_dir_, sha256);
  // A cached archive skips the packing and is just hashed at the end for its name and size; the
  // world file is not opened here.
  if (!is_plain_file(final_name)) {
    auto password = derive_object_password(key_, sha256);
    if (!password) return fail(std::move(password.error()));
    auto opened = open_world_file(entry.absolute);
    if (!opened) return fail(std::move(opened.error()));

    // The random name keeps parallel writers apart, and the shared directory lets flush move the
    // file with a plain rename.
    const auto partial = cache_dir_ / ("." + new_uuid_v4() + ".partial");
    net::Sha256Stream second;
    formats::AesEntrySource source;
    source.fd = opened->file.fd.get();
    source.size = size;
    source.on_block = [&](std::string_view block) -> Status {
      if (halted(cancel_, &stopped_)) return fail(kPackCancelled);
      // Hashes the bytes that really go into the archive; the hash passed in came from an earlier,
      // separate read.
      second.update(block);
      if (hooks_.on_compress_block) hooks_.on_compress_block(entry.absolute);
      return ok();
    };
    auto written = formats::write_aes_zip_entry(partial, kPayloadEntry, *password, source);
    // Wiped before the result is checked, so success and failure both clear it.
    OPENSSL_cleanse(password->data(), password->size());
    if (!written) {
      std::remove(partial.c_str());
      return fail(std::move(written.error()));
    }
    // Without this comparison, an edit between the two reads would store new content under the old
    // content's hash.
    if (second.hex() != sha256) {
      std::remove(partial.c_str());
      return fail(kChangedWhilePacking);
    }
    auto archive = hash_file(partial, cancel_, kBackupCancelled, &stopped_);
    if (!archive) {
      std::remove(partial.c_str());
      return fail(std::move(archive.error()));
    }
    // The archive is hashed before this call because add may rename the partial at once. From here
    // on the batch owns it and removes it on failure.
    Q_TRY(batch_.add(partial, final_name, archive->bytes));
    return PackedObject{std::move(archive->hex), archive->bytes};
  }
  auto archive = hash_file(final_name, cancel_, kBackupCancelled, &stopped_);
  if (!archive) return fail(std::move(archive.error()));
  return PackedObject{std::move(archive->hex), archive->bytes};
}

Result<PackedObject> PackJob::object_for(const BackupFileEntry& entry, const std::string& sha256,
                                         std::uint64_t size) {
  // The first caller to ask for a hash creates its slot and becomes the owner; later callers find
  // the slot and wait.
  std::shared_ptr<Slot> slot;
  bool owner = false;
  {
    std::lock_guard lock(slots_mutex_);
    auto& found = slots_[sha256];
    if (!found) {
      found = std::make_shared<Slot>();
      owner = true;
    }
    slot = found;
  }
  // One archive per content: two racing archives of it would leave a record
  // naming the one the other replaced.
  if (!owner) {
    std::unique_lock lock(slot->mutex);
    // The predicate covers an owner that finished before the wait began. A failure is shared like
    // a success: the slot stays in the map, so this job does not try that content again.
    slot->done.wait(lock, [&] { return slot->outcome.has_value(); });
    return *slot->outcome;
  }
  // Runs without slots_mutex_ held, so files with other content can be packed at the same time.
  auto outcome = produce(entry, sha256, size);
  {
    std::lock_guard lock(slot->mutex);
    slot->outcome = outcome;
  }
  slot->done.notify_all();
  return outcome;
}

Result<FileRecord> PackJob::pack(const BackupFileEntry& entry) {
  // Taken before the first hash and compared after packing, so the stamps enclose every read of
  // the file. The size in the record comes from here too.
  FileStamp stamp;
  {
    auto before = open_world_file(entry.absolute);
    if (!before) return fail(std::move(before.error()));
    stamp = before->stamp;
  }

  auto sha256 = sha256_file_hex(entry.absolute, cancel_, kBackupCancelled, &stopped_);
  if (!sha256) return fail(std::move(sha256.error()));
  auto object = object_for(entry, *sha256, stamp.size);
  if (!object) return fail(std::move(object.error()));

  if (hooks_.after_pack) hooks_.after_pack(entry.absolute);
  auto after = open_world_file(entry.absolute);
  if (!after) return fail(std::move(after.error()));
  // Only the record is refused. The archive still matches its content hash and can stay in the
  // cache.
  if (!(after->stamp == stamp)) return fail(kChangedDuringBackup);
  return FileRecord{entry.relative, stamp.size, std::move(*sha256), std::move(object->name), object->size};
}

Result<FileRecord> build_object_payload(const BackupFileEntry& entry, const std::filesystem::path& cache_dir,
                                        const DeviceKey& key, const runtime::CancelFlag& cancel,
                                        const PackHooks& hooks) {
  PackJob job(cache_dir, key, cancel, hooks);
  auto record = job.pack(entry);
  // finish runs even when packing failed; the packing error is then the one returned.
  auto finished = job.finish();
  if (!record) return record;
  if (!finished) return fail(std::move(finished.error()));
  return record;
}

}  // namespace quendari::backup
