/*
 * Turns a path or a descriptor into an open ZIP archive and serves single entries from it by exact
 * name. The open functions differ in what they check beforehand, but end alike, moving the archive
 * into a heap block that the reader owns. A read goes from name to index to recorded size and only
 * then to the data, so an oversized entry is normally refused before anything is unpacked.
 */
#include "formats/jar_entry_reader.hpp"

#include <fcntl.h>
#include <zip.h>

#include <fmt/format.h>

#include "core/system_error.hpp"
#include "formats/file_reading.hpp"
#include "formats/zip_archive.hpp"

namespace quendari::formats {

struct JarEntryReader::Archive {
  // Members are initialised in declaration order, so `archive` must stay above `handle`: the
  // handle is taken from the archive already moved into place, not from the emptied parameter.
  explicit Archive(ZipArchive opened) : archive(std::move(opened)), handle(archive.native()) {}
  ZipArchive archive;
  zip_t* handle;
};

namespace {

constexpr const char* kEntryTooLarge = "压缩包条目过大。";

// libzip wants a terminated name; a name with a NUL byte inside names no entry.
std::optional<zip_uint64_t> locate(zip_t* handle, std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(name);
  // Raw flag: the stored bytes are compared as they are, with no guessing of
  // the name's encoding and no case folding.
  const zip_int64_t index = zip_name_locate(handle, terminated.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  return static_cast<zip_uint64_t>(index);
}

struct EntryFile {
  zip_file_t* file = nullptr;
  ~EntryFile() {
    if (file) zip_fclose(file);
  }
};

}  // namespace

JarEntryReader::JarEntryReader(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
JarEntryReader::JarEntryReader(JarEntryReader&&) noexcept = default;
JarEntryReader& JarEntryReader::operator=(JarEntryReader&&) noexcept = default;
// Defined here, where Archive is complete; in the header the unique_ptr could not delete it.
JarEntryReader::~JarEntryReader() = default;

Result<JarEntryReader> JarEntryReader::open(const std::filesystem::path& archive) {
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fail(fmt::format("无法打开压缩包：{}", last_system_error()));
  return open_descriptor(fd.get());
}

Result<JarEntryReader> JarEntryReader::open_descriptor(int fd) {
  auto opened = open_zip_descriptor(fd);
  if (!opened) return fail(fmt::format("无法打开压缩包：{}", opened.error()));
  return JarEntryReader(std::make_unique<Archive>(std::move(*opened)));
}

Result<JarEntryReader> JarEntryReader::open_checked(const std::filesystem::path& archive, std::uint64_t max_bytes,
                                                   std::uint64_t max_entries) {
  auto file = open_regular_file(archive);
  if (!file) return fail("压缩包不是普通文件。");
  if (file->size > max_bytes) return fail("压缩包过大。");
  auto opened = open_zip_descriptor(file->fd.get());
  // An archive over the fixed limits gets the same message as one over the caller's `max_entries`
  // below.
  if (!opened) return fail(opened.error() == kZipTooManyEntries ? "压缩包条目过多。" : "无法打开压缩包。");
  if (opened->entry_count() > max_entries) return fail("压缩包条目过多。");
  return JarEntryReader(std::make_unique<Archive>(std::move(*opened)));
}

std::optional<std::uint64_t> JarEntryReader::entry_size(std::string_view name) const {
  const auto index = locate(archive_->handle, name);
  if (!index) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  // libzip marks in `valid` which fields it filled in, so `size` counts only when its bit is set.
  if (zip_stat_index(archive_->handle, *index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
  return static_cast<std::uint64_t>(st.size);
}

Result<std::string> JarEntryReader::read_entry(std::string_view name, std::uint64_t max_bytes) const {
  const auto index = locate(archive_->handle, name);
  if (!index) return fail(fmt::format("压缩包中没有 {}。", name));
  const auto recorded = entry_size(name);
  if (!recorded) return fail(fmt::format("无法读取压缩包条目 {}：{}", name, zip_strerror(archive_->handle)));
  if (*recorded > max_bytes) return fail(kEntryTooLarge);

  // Closed by EntryFile on every return below, including the failures inside the loop.
  EntryFile entry{zip_fopen_index(archive_->handle, *index, 0)};
  if (!entry.file) return fail(fmt::format("无法读取压缩包条目 {}：{}", name, zip_strerror(archive_->handle)));

  std::string content;
  // The recorded size has passed the limit by now, so a forged one cannot reserve more than
  // `max_bytes`.
  content.reserve(static_cast<std::size_t>(*recorded));
  char block[65536];
  while (true) {
    const zip_int64_t got = zip_fread(entry.file, block, sizeof block);
    if (got < 0) {
      return fail(fmt::format("无法读取压缩包条目 {}：{}", name, zip_error_strerror(zip_file_get_error(entry.file))));
    }
    if (got == 0) break;
    // Checked before appending, so `content` never exceeds the limit. With a limit of 70000, a
    // first block of 65536 fits, but a second of 5000 would make 70536 and is refused.
    if (content.size() + static_cast<std::uint64_t>(got) > max_bytes) return fail(kEntryTooLarge);
    content.append(block, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace quendari::formats
