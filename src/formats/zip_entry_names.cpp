#include "formats/zip_entry_names.hpp"

#include <zip.h>

#include <memory>

namespace quendari::formats {

namespace {

struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

Result<std::vector<std::string>> zip_entry_names(const std::filesystem::path& archive, std::size_t max_entries) {
  int error_code = 0;
  std::unique_ptr<zip_t, ArchiveDiscard> handle(zip_open(archive.c_str(), ZIP_RDONLY, &error_code));
  if (!handle) return fail("无法打开压缩包");
  const zip_int64_t count = zip_get_num_entries(handle.get(), 0);
  if (count < 0) return fail("无法打开压缩包");
  if (static_cast<std::uint64_t>(count) > max_entries) return fail("压缩包条目过多。");
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(handle.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    names.emplace_back(name ? name : "");
  }
  return names;
}

}  // namespace quendari::formats
