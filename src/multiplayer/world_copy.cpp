/*
 * Copies a folder tree through directory descriptors and names relative to them, so a parent
 * folder renamed during the copy does not redirect it. copy_world_for_server opens both roots,
 * copy_folder_at walks one level and calls itself for each subfolder, and copy_file_at hands two
 * open files to copy_contents. The first failure ends the whole copy.
 */
#include "multiplayer/world_copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "core/system_error.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::multiplayer {
namespace {

using platform::UniqueFd;

constexpr const char* kGameLockFile = "session.lock";
constexpr std::size_t kCopyChunk = std::size_t{1} << 30;

// The kernel copies within one file system (or clones, where it can); a
// plain read and write loop covers the rest.
Status copy_contents(int in, int out) {
  bool kernel_copy = true;
  char buffer[1 << 16];
  while (true) {
    if (kernel_copy) {
      // Null offsets make the call use and move both file positions, so if a later call is refused
      // the read loop goes on from the right byte.
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
      if (n > 0) continue;
      if (n == 0) return ok();
      if (errno == EINTR) continue;
      // These four are taken to mean that the kernel cannot copy between this pair of files;
      // another error is final.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return fail(last_system_error());
      kernel_copy = false;
    }
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    if (n == 0) return ok();
    // A write may take only part: of 65536 bytes read and 40000 written, the next round writes the
    // remaining 25536 from offset 40000.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(last_system_error());
      }
      done += w;
    }
  }
}

Status copy_file_at(int source_dir, int target_dir, const char* name, mode_t mode) {
  // Opened without blocking, so a FIFO put in place since the listing cannot
  // hold the copy; then it must still be the ordinary file that was listed.
  UniqueFd in(::openat(source_dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) {
    if (errno == ELOOP) return fail(kWorldCopyHasLink);
    return fail(last_system_error());
  }
  struct stat opened {};
  if (::fstat(in.get(), &opened) != 0) return fail(last_system_error());
  if (!S_ISREG(opened.st_mode)) return fail(kWorldCopyHasLink);
  // The owner's read and write bits are added so that a later copy can open the file again: 0444
  // becomes 0644, before the umask. O_TRUNC leaves no tail of a longer earlier file.
  UniqueFd out(::openat(target_dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        (mode & 0777) | S_IRUSR | S_IWUSR));
  if (!out.valid()) return fail(last_system_error());
  return copy_contents(in.get(), out.get());
}

Status copy_folder_at(int source_dir, int target_dir, const runtime::CancelFlag& cancel) {
  // closedir() closes the descriptor it was given, while source_dir belongs to the caller and is
  // still needed, so a duplicate is listed. The two share one read position, hence the rewind
  // below.
  UniqueFd listing_fd(::dup(source_dir));
  if (!listing_fd.valid()) return fail(last_system_error());
  DIR* listing = ::fdopendir(listing_fd.get());
  if (!listing) return fail(last_system_error());
  // From here the DIR owns the descriptor; keeping it in the UniqueFd too would close it twice.
  listing_fd.release();
  struct Closer {
    DIR* dir;
    ~Closer() { ::closedir(dir); }
  } closer{listing};
  ::rewinddir(listing);

  while (true) {
    // readdir() returns null both at the end and on an error; only errno, cleared beforehand,
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) {
      if (errno != 0) return fail(last_system_error());
      return ok();
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (runtime::is_cancelled(cancel)) return fail(kWorldCopyCancelled);
    struct stat info {};
    if (::fstatat(source_dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_system_error());
    if (S_ISLNK(info.st_mode)) return fail(kWorldCopyHasLink);
    // Stands after the link check, so a link with this name still refuses the save.
    if (std::strcmp(name, kGameLockFile) == 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // A folder left by an earlier copy is reused. The owner's bits turn 0555 into 0755, since
      // entries must be created inside.
      if (::mkdirat(target_dir, name, (info.st_mode & 0777) | S_IRWXU) != 0 && errno != EEXIST)
        return fail(last_system_error());
      UniqueFd from(::openat(source_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // The entry may have been replaced since fstatat(); a link opened with O_DIRECTORY and
      // O_NOFOLLOW can be reported as ENOTDIR as well as ELOOP.
      if (!from.valid()) return fail(errno == ELOOP || errno == ENOTDIR ? kWorldCopyHasLink : last_system_error());
      UniqueFd to(::openat(target_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!to.valid()) return fail(last_system_error());
      Q_TRY(copy_folder_at(from.get(), to.get(), cancel));
    } else if (S_ISREG(info.st_mode)) {
      Q_TRY(copy_file_at(source_dir, target_dir, name, info.st_mode));
    } else {
      return fail(kWorldCopyHasLink);
    }
  }
}

}  // namespace

Status copy_world_for_server(const std::filesystem::path& source, const std::filesystem::path& target,
                             const runtime::CancelFlag& cancel) {
  // The target is made first, so a source that cannot be opened leaves a new target folder empty.
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) return fail(system_error_text(ec.value()));
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!from.valid()) return fail(errno == ELOOP ? kWorldCopyHasLink : last_system_error());
  UniqueFd to(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!to.valid()) return fail(last_system_error());
  return copy_folder_at(from.get(), to.get(), cancel);
}

}  // namespace quendari::multiplayer
