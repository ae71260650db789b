/*
 * Unpacks a Java runtime archive, ZIP or tar with optional gzip, into a staging folder, within a
 * limit on total bytes. unpack_java_zip walks the entries in archive order: a name is split and
 * checked, confined to the staging folder, and then becomes a folder, a symbolic link or a regular
 * file. File contents go through copy_data, which keeps one running byte count across the entries.
 * The first error ends the walk, and what was unpacked by then stays in the staging folder.
 */
#include "install/java_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/utf8.hpp"
#include "install/link_target_check.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnsafePath = "Java ZIP 路径不安全";
constexpr const char* kLinkRefused = "Java ZIP 包含未允许的符号链接";
constexpr const char* kTooLarge = "Java 解压大小超限";

InstallError message(const char* text) { return install_error_message(text); }

struct ArchiveReader {
  // Freed by the destructor, so the early returns of unpack_java_zip need no cleanup of their own.
  archive* handle = archive_read_new();
  ~ArchiveReader() { archive_read_free(handle); }
};

// The components of an entry name read with "\" as a separator too, leading
// "./" dropped (tar archives often start so). Refuses absolute names, drive
// letters and ".." that would climb above the top.
std::optional<std::vector<std::string>> entry_components(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;
  std::vector<std::string> parts;
  // Counts how far below the top the name stands: "a/../b" goes 1, 0, 1 and passes, while
  // "a/../../b" reaches -1 and is refused.
  int depth = 0;
  std::string current;
  auto flush = [&]() -> bool {
    if (current == "..") {
      if (--depth < 0) return false;
    } else if (!current.empty() && current != ".") {
      ++depth;
    }
    // An inner ".." or "." stays in the list, so "a/../b" comes out as three parts and the later
    // confinement still sees it; empty parts from doubled separators vanish.
    if (!current.empty() && !(current == "." && parts.empty())) parts.push_back(current);
    current.clear();
    return true;
  };
  for (const char c : name) {
    if (c == '/' || c == '\\') {
      if (!flush()) return std::nullopt;
    } else {
      current.push_back(c);
    }
  }
  if (!flush()) return std::nullopt;
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text.push_back('/');
    text.append(part);
  }
  return text;
}

// Writes the data of the entry whose header was read last. written_total belongs to the caller and
// runs on from file to file, so max_bytes limits the archive, not a single file.
InstallResult<void> copy_data(archive* reader, const fs::path& file, mode_t mode, std::uint64_t& written_total,
                              std::uint64_t max_bytes) {
  // O_NOFOLLOW: a link unpacked earlier at this name is not written through.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected(install_error_from_errno(errno));
  InstallResult<void> result;
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (result) {
    const int rc = archive_read_data_block(reader, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      result = std::unexpected(install_error_message(utf8_lossy(archive_error_string(reader) ? archive_error_string(reader) : "Java ZIP 无效")));
      break;
    }
    // Sizes in the archive's directory may lie; what is written counts too.
    written_total += size;
    // Checked before the write, so the block that crosses the limit is not written: with a limit
    // of 100 and 90 written, a block of 20 stops here.
    if (written_total > max_bytes) {
      result = std::unexpected(message(kTooLarge));
      break;
    }
    // The block goes to its own offset, because a sparse file's data may have gaps; a short write
    // counts as a failure.
    if (::pwrite(fd, block, size, offset) != static_cast<ssize_t>(size)) result = std::unexpected(install_error_from_errno(errno));
  }
  // Exec bits are kept so that bin/java runs; set-id bits never are.
  if (result && ::fchmod(fd, mode) != 0) result = std::unexpected(install_error_from_errno(errno));
  // The descriptor is closed on failure too, but a close error is reported only when nothing
  // failed before it.
  if (::close(fd) != 0 && result) result = std::unexpected(install_error_from_errno(errno));
  return result;
}

}  // namespace

InstallResult<void> unpack_java_zip(const fs::path& archive_path, const fs::path& staging,
                                    const runtime::CancelFlag& cancel, std::uint64_t max_bytes) {
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return std::unexpected(install_error_from_errno(ec.value()));
  // Opened once just for errno, so that a missing or unreadable file gets its system error rather
  // than the general invalid-archive message below.
  const int probe = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) return std::unexpected(install_error_from_errno(errno));
  ::close(probe);

  ArchiveReader reader;
  archive_read_support_format_zip(reader.handle);
  archive_read_support_format_tar(reader.handle);
  archive_read_support_format_gnutar(reader.handle);
  archive_read_support_filter_gzip(reader.handle);
  if (archive_read_open_filename(reader.handle, archive_path.c_str(), 65536) != ARCHIVE_OK) {
    return std::unexpected(message("Java ZIP 无效"));
  }

  std::uint64_t declared_total = 0;
  std::uint64_t written_total = 0;
  archive_entry* entry = nullptr;
  while (true) {
    if (runtime::is_cancelled(cancel)) return std::unexpected(message("已取消 Java 安装"));
    const int rc = archive_read_next_header(reader.handle, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      const char* text = archive_error_string(reader.handle);
      return std::unexpected(install_error_message(text ? utf8_lossy(text) : "Java ZIP 无效"));
    }
    // An entry may carry no size; then only the count in copy_data limits it. A negative size
    // counts as 0, and the sum is tested for wrapping before it is compared with the limit.
    if (archive_entry_size_is_set(entry)) {
      const auto declared = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
      if (declared_total + declared < declared_total) return std::unexpected(message("Java 解压大小溢出"));
      declared_total += declared;
      if (declared_total > max_bytes) return std::unexpected(message(kTooLarge));
    }
    const char* raw_name = archive_entry_pathname(entry);
    if (!raw_name) return std::unexpected(message(kUnsafePath));
    const std::string name = utf8_lossy(raw_name);
    const auto parts = entry_components(name);
    if (!parts) return std::unexpected(message(kUnsafePath));
    if (parts->empty()) continue;  // the archive's own top "./"

    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry)) return std::unexpected(message(kLinkRefused));
    const char* link_target = archive_entry_symlink(entry);
    if (type == AE_IFLNK && !link_target) return std::unexpected(message(kLinkRefused));

    auto path = state::confine_relative_path(staging, joined(*parts));
    if (!path) return std::unexpected(install_error_message(path.error()));
    // The full name is asked because the split parts have lost their trailing separator;
    // "jdk\bin\" is a folder even when its type does not say so.
    const bool is_folder = type == AE_IFDIR || name.ends_with('/') || name.ends_with('\\');
    if (is_folder) {
      fs::create_directories(*path, ec);
      if (ec) return std::unexpected(install_error_from_errno(ec.value()));
      continue;
    }
    if (path->parent_path().empty()) return std::unexpected(message("Java 文件路径无效"));
    fs::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(install_error_from_errno(ec.value()));
    if (type == AE_IFLNK) {
      // Checked against what is unpacked so far, its folder now made.
      if (!link_target_stays_inside(staging, {parts->begin(), parts->end() - 1}, link_target)) {
        return std::unexpected(message(kLinkRefused));
      }
      // symlink fails when the name exists, so a link does not replace an earlier entry.
      if (::symlink(link_target, path->c_str()) != 0) return std::unexpected(install_error_from_errno(errno));
      continue;
    }
    if (type != AE_IFREG) continue;  // devices, FIFOs and the like are no part of a runtime
    // 04755 becomes 0755. An entry without permission bits gets 0644 below, since mode 0 would
    // leave a file its owner could not normally open.
    const mode_t mode = static_cast<mode_t>(archive_entry_perm(entry)) & 0777;
    if (auto copied = copy_data(reader.handle, *path, mode ? mode : 0644, written_total, max_bytes); !copied) return copied;
  }
  return {};
}

}  // namespace quendari::install
