#include "formats/zip_entry_names.hpp"

#include <fcntl.h>
#include <zip.h>

#include "formats/file_reading.hpp"
#include "formats/zip_archive.hpp"

namespace quendari::formats {

// Held to the guarded reader's limits before the library indexes anything; a
// link or a FIFO named like an archive is refused without following or waiting.
Result<std::vector<std::string>> zip_entry_names(const std::filesystem::path& archive, std::size_t max_entries) {
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fail("无法打开压缩包");
  auto opened = open_zip_descriptor(fd.get());
  if (!opened) return fail(opened.error() == kZipTooManyEntries ? "压缩包条目过多。" : "无法打开压缩包");
  const std::uint64_t count = opened->entry_count();
  if (count > max_entries) return fail("压缩包条目过多。");
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(opened->native(), i, ZIP_FL_ENC_RAW);
    names.emplace_back(name ? name : "");
  }
  return names;
}

}  // namespace quendari::formats
