#pragma once
// Writes small ZIP archives (jars, packs) for tests with libzip itself, so
// fixtures are made at test time rather than checked in. Header-only: only
// test binaries that link libzip (through q_formats) include it.
#include <zip.h>

#include <filesystem>
#include <list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quendari::fakes {

struct ZipEntry {
  std::string name;
  std::string content;
};

// Writes `entries` in order (deflated) to `path`, replacing what was there.
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  // libzip reads the buffers only when the archive is closed.
  std::list<std::string> keep;
  for (const auto& entry : entries) {
    const std::string& data = keep.emplace_back(entry.content);
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!source || zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE) < 0) {
      if (source) zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("zip_close failed");
  }
}

}  // namespace quendari::fakes
