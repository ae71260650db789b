/*
 * Writes a tar archive through libarchive straight into a string, with no file on disk, and
 * supplies the entry list of a small install tree to feed it. The writer's callback appends each
 * block to a local string; every entry then sends a header and, for non-empty regular files, a
 * body, and closing the writer completes the bytes. A failed open or header write throws
 * std::runtime_error.
 */
#include "tests/fakes/update_package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>

namespace quendari::fakes {

std::string make_update_package(const std::vector<PackageEntry>& entries, bool gzip) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  if (gzip) archive_write_add_filter_gzip(writer.get());
  // A value of 1 stops libarchive from padding the final output block up to its full block size.
  archive_write_set_bytes_in_last_block(writer.get(), 1);
  std::string out;
  auto append = [](archive*, void* sink, const void* bytes, size_t length) -> la_ssize_t {
    static_cast<std::string*>(sink)->append(static_cast<const char*>(bytes), length);
    return static_cast<la_ssize_t>(length);
  };
  if (archive_write_open(writer.get(), &out, nullptr, append, nullptr) != ARCHIVE_OK)
    throw std::runtime_error("archive open failed");
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    switch (e.kind) {
      case PackageEntry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The tar header precedes the data and records its length, so the size has to be set
        // before archive_write_header.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case PackageEntry::Kind::folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case PackageEntry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.link_target.c_str());
        break;
      case PackageEntry::Kind::hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // A hard link is a regular-file entry that names another path; it has no body, so no size
        // is set.
        archive_entry_set_hardlink(entry.get(), e.link_target.c_str());
        break;
      case PackageEntry::Kind::fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
      throw std::runtime_error(archive_error_string(writer.get()));
    if (e.kind == PackageEntry::Kind::file && !e.content.empty())
      archive_write_data(writer.get(), e.content.data(), e.content.size());
  }
  // Closing pushes the tar trailer and whatever gzip still buffers through the callback, so it
  // must come before out is returned.
  archive_write_close(writer.get());
  return out;
}

std::vector<PackageEntry> launcher_tree(const std::string& script) {
  return {{"quendari", script, 0755}, {".quendari-install", "", 0644}, {"lib/", "", 0755, PackageEntry::Kind::folder},
          {"lib/data.txt", "data", 0644}};
}

}  // namespace quendari::fakes
