/*
 * Reads one directory through a single open stream and hands each real entry to a callback, ending
 * at the cap, at a read error or at the first failed Status.
 */
#include "state/folder_entries.hpp"

#include <dirent.h>

#include <cerrno>
#include <memory>

#include "core/system_error.hpp"

namespace quendari::state {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Status for_each_folder_entry(const std::filesystem::path& folder, std::size_t max_entries,
                             const std::function<Status(int folder_fd, std::string_view name)>& visit) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return fail(last_system_error());
  const int folder_fd = ::dirfd(dir.get());
  for (std::size_t seen = 0; seen < max_entries;) {
    // readdir answers null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return fail(last_system_error());
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Counted after the dot entries are skipped, so a limit of 4 means four visits.
    ++seen;
    Q_TRY(visit(folder_fd, name));
  }
  return ok();
}

}  // namespace quendari::state
