/*
 * Installs an update from a gzip tar held in memory, in two passes: the first reads the headers
 * and refuses a bad archive before anything is written, the second unpacks into a new folder
 * beside the root. Both passes take their entries from next_entry, so the same rules on names and
 * types hold in each. Files and folders are synced before the new tree changes places with the
 * root by rename. If unpacking or the swap fails, the new tree is removed, unless the old one
 * could not be put back. Injected faults are process-wide and are read before the steps they stand
 * for.
 */
#include "platform/updater/package_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::platform::updater {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxEntries = 10000;
// 1 GiB, summed over the sizes that the headers give.
constexpr std::uint64_t kMaxUnpacked = 1ull << 30;
// Counted after empty and "." parts are dropped, so "a/./b" has depth 2.
constexpr std::size_t kMaxDepth = 32;

// One slot for each InstallStep, indexed by its number, so the size must follow the enum. The slot
// of `none` stays 0, because injecting `none` clears the table.
std::array<std::atomic<int>, 5> fault_errnos{};

// The injected error of `step`, or 0.
int injected(InstallStep step) { return fault_errnos[static_cast<std::size_t>(step)].load(); }

std::unexpected<InstallerError> refused(std::string detail) {
  return installer_failure(InstallerErrorKind::format, std::move(detail));
}

// Missing rights get their own kind and the bare system text; for other errors `what` goes in
// front.
std::unexpected<InstallerError> system_failure(int error_number, std::string_view what) {
  if (error_number == EACCES || error_number == EPERM)
    return installer_failure(InstallerErrorKind::permission, system_error_text(error_number));
  return installer_failure(InstallerErrorKind::other, std::string(what) + system_error_text(error_number));
}

// The entry's path below the top, as folder names; nothing when refused.
std::optional<std::vector<std::string>> entry_parts(std::string_view name) {
  // An absolute name has to go, because appending "/x" to a path replaces the whole path and would
  // leave the staging folder.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::string> parts;
  // The bound is <= because a trailing slash puts start at the end: "lib/" gives "lib", then an
  // empty part that is dropped. "./" gives an empty list, which stands for the top itself.
  for (std::size_t start = 0; start <= name.size();) {
    auto end = name.find('/', start);
    auto part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Refused even where the path would stay inside, as in "a/../b".
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() > kMaxDepth) return std::nullopt;
  return parts;
}

fs::path joined(const fs::path& base, const std::vector<std::string>& parts) {
  fs::path out = base;
  for (const auto& p : parts) out /= p;
  return out;
}

InstallerResult<> fsync_path(const fs::path& path) {
  // Read access is enough for fsync and is the one way to open a folder. Syncing a folder makes
  // the names in it durable; write_entry syncs the file contents.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return system_failure(errno, "无法写入更新文件：");
  return {};
}

InstallerResult<> write_entry(archive* reader, const fs::path& target, mode_t mode) {
  // O_EXCL makes a second entry for the same path fail, also when it is spelled differently, as
  // "a" and "./a"; without it the later one would overwrite the first.
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) {
    if (errno == EEXIST) return refused("更新包含有重复的文件：" + target.filename().string());
    return system_failure(errno, "无法写入更新文件：");
  }
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return refused(std::string("更新包损坏：") + archive_error_string(reader));
    // Blocks of a sparse file can leave gaps between them; seeking to the offset keeps the data in
    // place and the gap reads as zeros.
    if (::lseek(fd.get(), offset, SEEK_SET) < 0) return system_failure(errno, "无法写入更新文件：");
    for (const char* p = static_cast<const char*>(block); size > 0;) {
      // A write may take less than asked: if 10 of 16 bytes go out, the loop goes on with the
      // other 6.
      ssize_t n = ::write(fd.get(), p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return system_failure(errno, "无法写入更新文件：");
      }
      p += n;
      size -= static_cast<size_t>(n);
    }
  }
  // The umask narrows the mode given to open, for example 0755 to 0700 under 077, so it is set
  // again exactly.
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) return system_failure(errno, "无法写入更新文件：");
  return {};
}

struct Reader {
  std::unique_ptr<archive, decltype(&archive_read_free)> handle{archive_read_new(), &archive_read_free};
};

std::unexpected<InstallerError> not_gzip_tar() { return refused("更新包不是 gzip 压缩的 tar 包"); }

// Opens the package; nothing when it is no gzip tar.
std::optional<Reader> open_package(std::string_view package) {
  Reader reader;
  archive_read_support_filter_gzip(reader.handle.get());
  archive_read_support_format_tar(reader.handle.get());
  // libarchive reads straight from this memory, so the package bytes must outlive the Reader.
  if (archive_read_open_memory(reader.handle.get(), package.data(), package.size()) != ARCHIVE_OK) return std::nullopt;
  return reader;
}

// The next entry; nothing at the end. Refuses what may not be unpacked.
InstallerResult<archive_entry*> next_entry(archive* reader) {
  // The entry belongs to the reader and is reused by the next header call, so callers must finish
  // with it first. The end is a success that holds a null pointer.
  archive_entry* entry = nullptr;
  int r = archive_read_next_header(reader, &entry);
  if (r == ARCHIVE_EOF) return nullptr;
  // A plain tar also opens, with no filter, so the gzip layer is tested here. A warning still
  // leaves a usable entry.
  if ((r != ARCHIVE_OK && r != ARCHIVE_WARN) || archive_filter_code(reader, 0) != ARCHIVE_FILTER_GZIP)
    return not_gzip_tar();
  const char* name = archive_entry_pathname(entry);
  if (!name || !entry_parts(name)) return refused(std::string("更新包含有不允许的路径：") + (name ? name : ""));
  const auto type = archive_entry_filetype(entry);
  // A hard link can show the type of a regular file, hence its own test. A regular file named "."
  // has no parts and would have the staging folder as its target.
  if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR) ||
      (type == AE_IFREG && entry_parts(name)->empty()))
    return refused(std::string("更新包含有不允许的文件类型：") + name);
  return entry;
}

// Reads every header once before anything is written: limits, names, types,
// and the launcher and marker at the top.
InstallerResult<> check_entries(std::string_view package) {
  auto reader = open_package(package);
  if (!reader) return not_gzip_tar();
  std::size_t entries = 0;
  std::uint64_t unpacked = 0;
  bool launcher = false, marker = false;
  for (;;) {
    auto entry = next_entry(reader->handle.get());
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) break;
    // Folders count too; entry 10,000 passes and the next one is refused.
    if (++entries > kMaxEntries) return refused("更新包的文件过多");
    const auto size = archive_entry_size(*entry);
    // The total is at most 2^30 before each addition and a size is below 2^63, so the sum cannot
    // wrap.
    unpacked += size > 0 ? static_cast<std::uint64_t>(size) : 0;
    if (unpacked > kMaxUnpacked) return refused("更新包解压后过大");
    if (archive_entry_filetype(*entry) != AE_IFREG) continue;
    const auto parts = *entry_parts(archive_entry_pathname(*entry));
    // "./quendari" counts as the launcher, "bin/quendari" does not.
    if (parts.size() != 1) continue;
    launcher = launcher || (parts[0] == kLauncherName && (archive_entry_perm(*entry) & S_IXUSR));
    marker = marker || parts[0] == kInstallMarker;
  }
  // An archive that ends at once does not reach the gzip test in next_entry, so it is refused
  // here.
  if (entries == 0) return not_gzip_tar();
  if (!launcher) return refused("更新包缺少可执行的 quendari");
  if (!marker) return refused("更新包缺少 .quendari-install");
  return {};
}

// Unpacks a checked package into `staging` (which exists and is empty).
InstallerResult<> unpack(std::string_view package, const fs::path& staging) {
  auto reader = open_package(package);
  if (!reader) return not_gzip_tar();
  std::vector<fs::path> folders{staging};
  for (;;) {
    auto entry = next_entry(reader->handle.get());
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) break;
    const auto parts = *entry_parts(archive_entry_pathname(*entry));
    const fs::path target = joined(staging, parts);
    std::error_code error;
    if (archive_entry_filetype(*entry) == AE_IFDIR) {
      if (parts.empty()) continue;
      fs::create_directories(target, error);
      if (error) return system_failure(error.value(), "无法写入更新文件：");
      folders.push_back(target);
      continue;
    }
    // An archive may hold "lib/a" without an entry for "lib", so the parents are made here.
    fs::create_directories(target.parent_path(), error);
    if (error) return system_failure(error.value(), "无法写入更新文件：");
    // The owner's execute bit is all that is taken over: 04755 becomes 0755 and 0600 becomes 0644.
    const mode_t mode = (archive_entry_perm(*entry) & S_IXUSR) ? 0755 : 0644;
    if (auto written = write_entry(reader->handle.get(), target, mode); !written) return written;
  }
  // Folders come last, when all their names exist.
  for (const auto& folder : folders)
    if (auto synced = fsync_path(folder); !synced) return synced;
  return {};
}

// Returns 0 or the error number. An injected fault answers before the system call, so nothing has
// moved.
int rename_step(InstallStep step, const fs::path& from, const fs::path& to, unsigned flags) {
  if (int e = injected(step)) return e;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

// Puts `staging` in place of `root`; afterwards `staging` names the old tree.
InstallerResult<fs::path> swap_in(const fs::path& staging, const fs::path& root) {
  // The exchange is atomic, so the root names a whole tree at every moment.
  int e = rename_step(InstallStep::exchange, staging, root, RENAME_EXCHANGE);
  if (e == 0) return staging;
  // These three mean that the kernel or file system lacks the exchange, and two renames take its
  // place. After other errors both trees are still where they were.
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return system_failure(e, "无法替换安装目录：");
  const fs::path previous = root.parent_path() / ("." + root.filename().string() + ".previous-" + new_uuid_v4());
  if (int aside = rename_step(InstallStep::none, root, previous, RENAME_NOREPLACE))
    return system_failure(aside, "无法替换安装目录：");
  // The root does not exist between the two renames, so a failure here first tries to bring the
  // old tree back.
  if (int in = rename_step(InstallStep::rename_in, staging, root, RENAME_NOREPLACE)) {
    if (rename_step(InstallStep::restore, previous, root, RENAME_NOREPLACE) == 0)
      return system_failure(in, "无法替换安装目录：");
    // Carries the error of the failed rename, not of the failed restore, and the path where the
    // old tree now lies.
    return std::unexpected(InstallerError{InstallerErrorKind::kept_old, system_error_text(in), previous});
  }
  return previous;
}

}  // namespace

InstallerResult<> install_package(std::string_view package, const fs::path& root, const TreeRemover& remove_tree) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link does not pass as the marker.
  if (::lstat((root / kInstallMarker).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return installer_failure(InstallerErrorKind::other, "安装目录缺少 .quendari-install，当前副本不是安装版。");
  if (auto checked = check_entries(package); !checked) return checked;
  // A sibling of the root, since rename cannot cross file systems: "app" gets ".app.update-" and
  // an id.
  const fs::path staging = root.parent_path() / ("." + root.filename().string() + ".update-" + new_uuid_v4());
  if (int e = injected(InstallStep::staging)) return system_failure(e, "无法创建更新目录：");
  if (::mkdir(staging.c_str(), 0755) != 0) return system_failure(errno, "无法创建更新目录：");
  auto unpacked = unpack(package, staging);
  if (!unpacked) {
    remove_tree(staging);
    return unpacked;
  }
  auto old_tree = swap_in(staging, root);
  if (!old_tree) {
    // With kept_old the root is missing, so the new tree is left on disk beside the old one.
    if (old_tree.error().kind != InstallerErrorKind::kept_old) remove_tree(staging);
    return std::unexpected(old_tree.error());
  }
  (void)fsync_path(root.parent_path());
  // After an exchange this is the staging path, which now holds the old tree. The update counts as
  // done even if the removal fails.
  remove_tree(*old_tree);
  return {};
}

void inject_install_fault(InstallStep step, int error_number) {
  if (step == InstallStep::none) {
    for (auto& e : fault_errnos) e = 0;
    return;
  }
  fault_errnos[static_cast<std::size_t>(step)] = error_number;
}

}  // namespace quendari::platform::updater
