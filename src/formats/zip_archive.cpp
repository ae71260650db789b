/*
 * Opens ZIP files through libzip, but reads their end records itself first so that the caps apply
 * before the library builds its index. A path becomes a descriptor, which must be a regular file
 * of allowed size with acceptable end records; a duplicate of it then goes to the library, whose
 * entry count must match the one checked. ZipArchive and ZipEntryReader each own one library
 * handle and turn its failures into fixed messages.
 */
#include "formats/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <utility>
#include <vector>

#include "core/system_error.hpp"
#include "formats/file_reading.hpp"

namespace quendari::formats {
namespace {

constexpr std::size_t kEndRecordSize = 22;
// A comment with a 16-bit length may follow the record, so the record can start at most 22 +
// 65,535 = 65,557 bytes before the end.
constexpr std::size_t kMaxTail = kEndRecordSize + 65'535;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64RecordSize = 56;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kLocatorSignature = 0x07064B50;
constexpr std::uint32_t kZip64Signature = 0x06064B50;

// Little-endian value of n bytes, at most 8: the bytes 50 4B 05 06 give 0x06054B50, the end
// signature.
std::uint64_t le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

Status read_exactly(int fd, unsigned char* buffer, std::size_t n, std::uint64_t offset) {
  auto got = read_at(fd, buffer, n, offset);
  if (!got) return fail(std::move(got.error()));
  // The file ended sooner than expected; failing here keeps callers from parsing a partly filled
  // buffer.
  if (*got != n) return fail(system_error_text(EIO));
  return ok();
}

struct CheckedEnd {
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
};

// Finds and vets the end record (and the ZIP64 record it points to).
Result<CheckedEnd> check_end_records(int fd, std::uint64_t size) {
  const std::size_t tail_length = static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxTail));
  std::vector<unsigned char> tail(tail_length);
  Q_TRY(read_exactly(fd, tail.data(), tail_length, size - tail_length));

  // The record nearest the end; one that does not fit ends the search.
  std::optional<std::size_t> hit;
  // Starts at the last offset where four bytes fit: 18 in a 22-byte tail. The caller's minimum
  // size keeps this unsigned start from wrapping.
  for (std::size_t at = tail_length - 4 + 1; at-- > 0;) {
    if (le(&tail[at], 4) == kEndSignature) {
      hit = at;
      break;
    }
  }
  if (!hit || *hit + kEndRecordSize > tail_length) return fail(kZipNoEndRecord);
  const unsigned char* record = &tail[*hit];
  // These four bytes hold two 16-bit disk numbers, this disk's and the directory's; one comparison
  // requires both to be zero.
  if (le(record + 4, 4) != 0) return fail(kZipSplit);

  CheckedEnd end{le(record + 10, 2), le(record + 12, 4)};
  // All ones in either field means that the real value is in a ZIP64 record, found through the
  // locator directly before this record.
  if (end.entries == 0xFFFF || end.directory_size == 0xFFFFFFFF) {
    const std::uint64_t record_offset = size - tail_length + *hit;
    // Without room for the locator, the unsigned subtraction below would wrap.
    if (record_offset < kLocatorSize) return fail(kZip64Invalid);
    unsigned char locator[kLocatorSize];
    Q_TRY(read_exactly(fd, locator, kLocatorSize, record_offset - kLocatorSize));
    if (le(locator, 4) != kLocatorSignature) return fail(kZip64Missing);
    const std::uint64_t zip64_offset = le(locator + 8, 8);
    // Below 56 bytes the subtraction would wrap, so only offset 0 is let through, and the full
    // read then fails.
    const std::uint64_t last_start = size >= kZip64RecordSize ? size - kZip64RecordSize : 0;
    if (zip64_offset > last_start) return fail(kZip64OutOfRange);
    unsigned char zip64[kZip64RecordSize];
    Q_TRY(read_exactly(fd, zip64, kZip64RecordSize, zip64_offset));
    if (le(zip64, 4) != kZip64Signature) return fail(kZip64Invalid);
    // Replaces both figures even if only one was all ones, so the caps below judge the ZIP64
    // values.
    end = CheckedEnd{le(zip64 + 32, 8), le(zip64 + 40, 8)};
  }
  if (end.entries > kZipMaxEntries || end.directory_size > kZipMaxDirectory) return fail(kZipTooManyEntries);
  return end;
}

std::optional<std::uint32_t> unix_mode_of(std::uint8_t system, std::uint32_t attributes) {
  if (attributes == 0) return std::nullopt;
  switch (system) {
    case ZIP_OPSYS_UNIX: {
      const std::uint32_t mode = attributes >> 16;
      if (mode == 0) return std::nullopt;
      return mode;
    }
    case ZIP_OPSYS_DOS:
    case ZIP_OPSYS_WINDOWS_NTFS:
    case ZIP_OPSYS_VFAT: {
      constexpr std::uint32_t kReadOnly = 0x01, kDirectory = 0x10;
      std::uint32_t mode = (attributes & kDirectory) != 0 ? 040775 : 0100664;
      // A read-only file becomes 0100664 without 0222, that is 0100444.
      if ((attributes & kReadOnly) != 0) mode &= ~0222u;
      return mode;
    }
    default: return std::nullopt;
  }
}

}  // namespace

// Empties the source so that the handle is closed only once.
ZipEntryReader::ZipEntryReader(ZipEntryReader&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

ZipEntryReader::~ZipEntryReader() {
  if (file_ != nullptr) zip_fclose(file_);
}

Result<std::size_t> ZipEntryReader::read(void* buffer, std::size_t n) {
  const zip_int64_t got = zip_fread(file_, buffer, n);
  // A checksum mismatch also arrives here, at the end of the data, so bytes already returned are
  // not verified until a call returns 0.
  if (got < 0) return fail(kZipEntryDamaged);
  return static_cast<std::size_t>(got);
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept : archive_(std::exchange(other.archive_, nullptr)) {}

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::uint64_t ZipArchive::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<ZipEntryInfo> ZipArchive::entry(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, ZIP_FL_ENC_GUESS, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
    return fail(kZipLibraryRefused);
  }
  ZipEntryInfo info;
  info.index = index;
  info.name = st.name;
  // Fields the library does not mark as valid are reported as zero; unreadable attributes merely
  // leave unix_mode empty.
  info.size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
  info.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) != 0 ? st.comp_size : 0;
  info.crc = (st.valid & ZIP_STAT_CRC) != 0 ? st.crc : 0;
  info.is_directory = !info.name.empty() && info.name.back() == '/';
  info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_, index, 0, &system, &attributes) == 0) {
    info.unix_mode = unix_mode_of(system, attributes);
  }
  return info;
}

Result<ZipEntryReader> ZipArchive::open_entry(std::uint64_t index) const {
  zip_file* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) return fail(kZipEntryDamaged);
  return ZipEntryReader(file);
}

Result<ZipEntryReader> ZipArchive::open_entry_with_password(std::uint64_t index, const std::string& password) const {
  zip_file* file = zip_fopen_index_encrypted(archive_, index, 0, password.c_str());
  if (file == nullptr) {
    return fail(zip_error_code_zip(zip_get_error(archive_)) == ZIP_ER_WRONGPASSWD ? kZipWrongPassword
                                                                                 : kZipEntryDamaged);
  }
  return ZipEntryReader(file);
}

Result<std::optional<std::uint64_t>> ZipArchive::locate(std::string_view name) const {
  // The library needs a terminated string, which a view does not promise.
  const std::string wanted(name);
  const zip_int64_t index = zip_name_locate(archive_, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index >= 0) return static_cast<std::uint64_t>(index);
  if (zip_error_code_zip(zip_get_error(archive_)) == ZIP_ER_NOENT) return std::optional<std::uint64_t>{};
  return fail(kZipLibraryRefused);
}

Result<ZipArchive> zip_error_message(zip* opened) {
  if (opened == nullptr) return fail(kZipLibraryRefused);
  return ZipArchive(opened);
}

Result<ZipArchive> open_zip_archive(const std::filesystem::path& path) {
  // Never blocks: a FIFO chosen as an archive is refused instead of hanging.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fail(kZipUnreadableFile);
  return open_zip_descriptor(fd.get());
}

Result<ZipArchive> open_zip_descriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(last_system_error());
  if (!S_ISREG(st.st_mode)) return fail(kZipUnreadableFile);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The lower bound guarantees check_end_records a tail long enough to hold a record.
  if (size < kEndRecordSize || size > kZipMaxFileSize) return fail(kZipBadSize);
  auto end = check_end_records(fd, size);
  if (!end) return fail(std::move(end.error()));

  // Duplicated descriptors share one offset, so rewinding here puts the library's copy at the
  // start too. The caller keeps fd; the copy is closed on return unless the library accepted it.
  if (::lseek(fd, 0, SEEK_SET) != 0) return fail(last_system_error());
  UniqueFd handed(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!handed.valid()) return fail(last_system_error());
  int error = 0;
  zip* opened = zip_fdopen(handed.get(), ZIP_RDONLY, &error);
  if (opened != nullptr) handed.release();  // the library owns it now
  // The handle has an owner from here on, so a refusal below also discards it.
  auto archive = zip_error_message(opened);
  if (!archive) return archive;
  // The library keeps the most consistent of all end records in the tail,
  // which need not be the one checked above: refuse any other directory.
  if (archive->entry_count() != end->entries) return fail(kZipLibraryRefused);
  return archive;
}

}  // namespace quendari::formats
