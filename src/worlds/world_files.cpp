/*
 * Turns a save folder into a flat list of its regular files. collect_world_files works out where
 * the start folder lies below the root, opens it and passes the descriptor to walk, which opens
 * each subfolder relative to its parent and recurses. The levels share one vector, so the file
 * limit covers the whole tree.
 */
#include "worlds/world_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/system_error.hpp"
#include "worlds/cancellation.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Walks one directory, already open as `fd` (owned here). `relative` is its
// path below the root ("" for the root), `depth` its number of components.
Status walk(int fd, const fs::path& path, const std::string& relative, std::size_t depth,
            std::vector<WorldFile>& files, const runtime::CancelFlag& cancel) {
  DirHandle dir(::fdopendir(fd));
  if (!dir) {
    // Saved first because close may change errno. A failed fdopendir leaves the descriptor with
    // the caller, so it is closed here.
    const int error = errno;
    ::close(fd);
    return fail(system_error_text(error));
  }
  if (depth > kSaveMaxDepth) return fail(kSaveTooDeep);
  Q_TRY(ensure_not_cancelled(cancel));
  for (;;) {
    // readdir returns null both at the end and on error; only errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(last_system_error());
      return ok();
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_system_error());
    const std::string child = relative.empty() ? name : relative + "/" + name;
    if (S_ISLNK(st.st_mode)) return fail(kSaveHasLink);
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the folder was replaced by a link since fstatat.
      const int child_fd = ::openat(::dirfd(dir.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child_fd < 0) return fail(last_system_error());
      Q_TRY(walk(child_fd, path / name, child, depth + 1, files, cancel));
    } else if (S_ISREG(st.st_mode)) {
      if (child == "session.lock") continue;
      // Slashes equal the folders above the file, so 48 is already refused. The size is tested
      // before appending: file 100,001 fails.
      if (static_cast<std::size_t>(std::ranges::count(child, '/')) >= kSaveMaxDepth || files.size() >= kSaveMaxFiles) {
        return fail(kSaveTooManyFiles);
      }
      files.push_back(WorldFile{path / name, child, static_cast<std::uint64_t>(st.st_size)});
    } else {
      return fail(kSaveHasSpecialFile);
    }
  }
}

}  // namespace

Status collect_world_files(const fs::path& root, const fs::path& dir, std::vector<WorldFile>& files,
                           const runtime::CancelFlag& cancel) {
  std::string relative;
  std::size_t depth = 0;
  // For the root itself the relative path is ".", giving "" and depth 0; "region" gives depth 1.
  for (const auto& part : dir.lexically_relative(root)) {
    if (part == ".") continue;
    relative += (relative.empty() ? "" : "/") + part.string();
    ++depth;
  }
  if (depth > kSaveMaxDepth) return fail(kSaveTooDeep);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error());
  return walk(fd, dir, relative, depth, files, cancel);
}

}  // namespace quendari::worlds
