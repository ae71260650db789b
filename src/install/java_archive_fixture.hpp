/*
 * Helper functions describe entries as ArchiveItem values, and write_archive writes them in list
 * order to a tar.gz or ZIP file. The kind of an item decides which header fields are set and
 * whether a body follows, so one flat struct serves all the cases. Failures to open the file or
 * write a header are thrown, which stops the test at that point.
 */
#pragma once
// Java runtime archives for tests, written with libarchive: tar.gz or ZIP,
// with folders, files (with their modes), symbolic and hard links, and
// sparse entries that declare far more bytes than they hold.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "install/java_test_support.hpp"

namespace quendari::install::testing {

struct ArchiveItem {
  enum class Kind { file, folder, symlink, hardlink, sparse } kind = Kind::file;
  std::string name;
  std::string content;       // file data; link target for links
  unsigned mode = 0644;
  std::uint64_t declared = 0;  // sparse: the size the entry declares
};

// The default mode has no execute bit; an item meant to be run, such as a bin/java script, needs
// 0755 passed in.
inline ArchiveItem file(std::string name, std::string content, unsigned mode = 0644) {
  return {ArchiveItem::Kind::file, std::move(name), std::move(content), mode, 0};
}
inline ArchiveItem folder(std::string name) { return {ArchiveItem::Kind::folder, std::move(name), "", 0755, 0}; }
inline ArchiveItem symlink(std::string name, std::string target) {
  return {ArchiveItem::Kind::symlink, std::move(name), std::move(target), 0777, 0};
}
inline ArchiveItem hardlink(std::string name, std::string target) {
  return {ArchiveItem::Kind::hardlink, std::move(name), std::move(target), 0644, 0};
}
// The body is the single byte "x", so a huge declared size costs the test almost no disk space or
// time.
inline ArchiveItem sparse(std::string name, std::uint64_t declared) {
  return {ArchiveItem::Kind::sparse, std::move(name), "x", 0644, declared};
}

// A bin/java that hands over to the machine's real JDK 17.
inline std::string real_java_launcher() { return "#!/bin/sh\nexec " + (kRealJdk17 / "bin/java").string() + " \"$@\"\n"; }

inline void write_archive(const std::filesystem::path& path, const std::vector<ArchiveItem>& items, bool zip) {
  archive* out = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(out);
  } else {
    // Restricted pax writes plain ustar headers and adds pax extensions just for entries that need
    // them, such as sparse ones.
    archive_write_set_format_pax_restricted(out);
    archive_write_add_filter_gzip(out);
  }
  // Format and filter have to be chosen before this call, because opening starts the output.
  if (archive_write_open_filename(out, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("archive open");
  for (const auto& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    // Sets the permission bits only; the file type is set separately in the switch.
    archive_entry_set_perm(entry, item.mode);
    switch (item.kind) {
      case ArchiveItem::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveItem::Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveItem::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
      case ArchiveItem::Kind::hardlink:
        // libarchive recognises a hard link by its link target, not by a file type, so the type
        // stays that of a regular file.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.content.c_str());
        break;
      case ArchiveItem::Kind::sparse:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.declared));
        // Declares one data region at offset 0 with the length of the content. For sparse("a",
        // 1000000) the header says 1000000 bytes, of which 1 is data and the rest a hole.
        archive_entry_sparse_add_entry(entry, 0, static_cast<la_int64_t>(item.content.size()));
        break;
    }
    if (archive_write_header(out, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(out));
    // Links keep their target in content, which is already in the header, so writing it as data
    // would be wrong; folders have no body either.
    if (item.kind == ArchiveItem::Kind::file || item.kind == ArchiveItem::Kind::sparse) {
      archive_write_data(out, item.content.data(), item.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive, for ZIP the central directory, so the file is complete
  // only after this.
  archive_write_close(out);
  archive_write_free(out);
}

}  // namespace quendari::install::testing
