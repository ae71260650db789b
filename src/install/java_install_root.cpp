/*
 * Turns errno values into installation errors, builds the runtime and download names, and checks a
 * root before an installation uses it. check_install_root looks at the parent folders first, then
 * at a cached download, then at a runtime already in place, and the first failure ends it. Write
 * access is found out by really writing, not by reading permission bits. Only errors built from an
 * errno can carry the storage mark; refusals given as text leave it false.
 */
#include "install/java_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "install/java_install_faults.hpp"
#include "install/java_package.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

InstallError install_error_from_errno(int error_number) {
  // A full disk (ENOSPC) or a move across file systems (EXDEV) leaves the mark false, since
  // neither is a refusal of access.
  const bool storage = error_number == EACCES || error_number == EPERM || error_number == EROFS;
  return {system_error_text(error_number), storage};
}

InstallError install_error_message(std::string message) { return {std::move(message), false}; }

std::pair<std::string, bool> install_error_text(const InstallError& error) { return {error.message, error.storage}; }

std::string java_runtime_folder_name(std::uint64_t major, std::string_view arch) {
  return fmt::format("java-{}-{}", major, arch);
}

std::string java_download_relative_path(std::string_view runtime_folder_name) {
  return fmt::format("downloads/java/{}{}.partial", runtime_folder_name, kJavaArchiveExtension);
}

InstallResult<void> probe_folder_writable(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(install_error_from_errno(ec.value()));
  if (const int injected = java_install_fault(JavaInstallStep::probe_write, folder)) {
    return std::unexpected(install_error_from_errno(injected));
  }
  // The random name keeps parallel probes apart, and O_EXCL makes the open fail instead of reusing
  // a file or link that is already there.
  const fs::path probe = folder / fmt::format(".quendari-write-{}", new_uuid_v4());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(install_error_from_errno(errno));
  const bool written = ::write(fd, "1", 1) == 1;
  // Saved before close, which may overwrite errno.
  const int write_error = errno;
  if (::close(fd) != 0 || !written) return std::unexpected(install_error_from_errno(written ? errno : write_error));
  // Renaming and deleting are tried too, because putting a runtime in place needs more than the
  // right to create files.
  const fs::path done = probe.string() + ".done";
  if (::rename(probe.c_str(), done.c_str()) != 0) return std::unexpected(install_error_from_errno(errno));
  if (::unlink(done.c_str()) != 0) return std::unexpected(install_error_from_errno(errno));
  return {};
}

InstallResult<void> check_install_root(const fs::path& root, std::string_view runtime_folder_name) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(install_error_from_errno(ec.value()));
  for (const char* relative : {"runtimes", "downloads/java"}) {
    auto folder = state::guarded_path_check(root, relative);
    if (!folder) return std::unexpected(install_error_message(folder.error()));
    if (auto writable = probe_folder_writable(*folder); !writable) return writable;
  }

  auto download = state::guarded_path_check(root, java_download_relative_path(runtime_folder_name));
  if (!download) return std::unexpected(install_error_message(download.error()));
  struct stat own {};
  // lstat looks at a link itself, so a link in place of the download is refused as not regular.
  // ENOENT is fine: nothing is cached yet.
  if (::lstat(download->c_str(), &own) == 0) {
    if (!S_ISREG(own.st_mode)) return std::unexpected(install_error_message("Java 下载缓存不是普通文件，未覆盖。"));
    // Opened without O_TRUNC, so testing the write permission leaves the partial download's bytes
    // as they are.
    const int fd = ::open(download->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::unexpected(install_error_from_errno(errno));
    ::close(fd);
  } else if (errno != ENOENT) {
    return std::unexpected(install_error_from_errno(errno));
  }

  auto target = state::guarded_path_check(root, fmt::format("runtimes/{}", runtime_folder_name));
  if (!target) return std::unexpected(install_error_message(target.error()));
  if (::lstat(target->c_str(), &own) == 0) {
    // This comes before the directory test, so check_runtime_tree must accept a plain file for the
    // clearer message below to be reached.
    if (auto deletable = check_runtime_tree(*target); !deletable) {
      return std::unexpected(install_error_message(deletable.error()));
    }
    if (!S_ISDIR(own.st_mode)) return std::unexpected(install_error_message("Java 目标不是目录，未覆盖。"));
    if (auto writable = probe_folder_writable(*target); !writable) return writable;
  }
  return {};
}

}  // namespace quendari::install
