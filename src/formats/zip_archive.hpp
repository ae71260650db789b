#pragma once
// Archives the user brings, opened only after their end records have been
// checked here: at most 64 GiB, one disk, at most 100,000 entries and 32 MiB of
// central directory, so the ZIP library never builds an unbounded index.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

struct zip;
struct zip_file;

namespace quendari::formats {

inline constexpr const char* kZipUnreadableFile = "无法读取所选 ZIP 文件";
inline constexpr const char* kZipBadSize = "ZIP 大小无效或超过 64 GB。";
inline constexpr const char* kZipNoEndRecord = "不是有效的 ZIP 文件";
inline constexpr const char* kZipSplit = "暂不支持分卷 ZIP，请先完整解压。";
inline constexpr const char* kZip64Invalid = "ZIP64 索引无效";
inline constexpr const char* kZip64Missing = "ZIP64 索引缺失";
inline constexpr const char* kZip64OutOfRange = "ZIP64 索引越界";
inline constexpr const char* kZipTooManyEntries = "ZIP 文件数量或索引过大，最多导入 10 万个文件。";
inline constexpr const char* kZipLibraryRefused = "无法读取 ZIP，请选择未加密的标准 ZIP 文件。";
inline constexpr const char* kZipEntryDamaged = "ZIP 中的文件已损坏，无法读取。";
inline constexpr const char* kZipWrongPassword = "ZIP 密码错误";

inline constexpr std::uint64_t kZipMaxFileSize = 64ull * 1024 * 1024 * 1024;
inline constexpr std::uint64_t kZipMaxEntries = 100'000;
inline constexpr std::uint64_t kZipMaxDirectory = 32ull * 1024 * 1024;

// What callers read of one entry.
struct ZipEntryInfo {
  std::uint64_t index = 0;
  std::string name;  // UTF-8 (a name not flagged as UTF-8 and not valid as such is read as CP437)
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint32_t crc = 0;
  bool is_directory = false;
  bool encrypted = false;
  // Unix permission and type bits where the archive records them: from Unix
  // entries' high attribute bits; for DOS and Windows entries 040775 or
  // 0100664 (less the write bits when read-only); nothing otherwise.
  std::optional<std::uint32_t> unix_mode;
};

// A decompressing reader of one entry; the CRC is checked when the data ends.
class ZipEntryReader {
 public:
  explicit ZipEntryReader(zip_file* file) : file_(file) {}
  ZipEntryReader(ZipEntryReader&& other) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) = delete;
  ZipEntryReader(const ZipEntryReader&) = delete;
  ~ZipEntryReader();

  // Up to n bytes; 0 at the end of the entry's data.
  Result<std::size_t> read(void* buffer, std::size_t n);

 private:
  zip_file* file_;
};

class ZipArchive {
 public:
  explicit ZipArchive(zip* archive) : archive_(archive) {}
  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&&) = delete;
  ZipArchive(const ZipArchive&) = delete;
  ~ZipArchive();

  std::uint64_t entry_count() const;
  Result<ZipEntryInfo> entry(std::uint64_t index) const;
  Result<ZipEntryReader> open_entry(std::uint64_t index) const;
  // An encrypted entry; kZipWrongPassword when the password's verifier does
  // not match. A wrong password that passes the verifier fails on reading.
  Result<ZipEntryReader> open_entry_with_password(std::uint64_t index, const std::string& password) const;
  // The index of the entry whose stored name is exactly `name` (bytes and
  // letter case), nothing when there is none, or the library's refusal.
  Result<std::optional<std::uint64_t>> locate(std::string_view name) const;
  // The library's handle, for readers that look entries up by name.
  zip* native() const { return archive_; }

 private:
  zip* archive_;
};

// Checks the end records, then hands the file to the ZIP library.
Result<ZipArchive> open_zip_archive(const std::filesystem::path& path);

// The same for a descriptor the caller opened and checked; the library reads
// a duplicate of it, so the shared file offset moves.
Result<ZipArchive> open_zip_descriptor(int fd);

// The library's opening result: the archive, or for any failure of the
// library the one message users are shown (the library's own text dropped).
Result<ZipArchive> zip_error_message(zip* opened);

}  // namespace quendari::formats
