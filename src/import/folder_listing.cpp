/*
 * Answers what stands at a path and lists one folder up to the caller's limit, using the state
 * library's folder walk, whose callback ends it by returning a failure.
 */
#include "import/folder_listing.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "state/folder_entries.hpp"

namespace quendari::import {

bool folder_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool regular_file_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

Result<std::vector<ListedEntry>> list_folder(const std::filesystem::path& folder, std::size_t max_entries) {
  std::vector<ListedEntry> entries;
  // The limit is checked after an entry is added, so zero has to return here or one entry would be
  // listed.
  if (max_entries == 0) return entries;
  bool full = false;
  auto walked = state::for_each_folder_entry(folder, static_cast<std::size_t>(-1), [&](int fd, std::string_view name) -> Status {
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW a link is described as itself, which keeps plain_directory false
    // for a link to a folder.
    if (::fstatat(fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ok();
    entries.push_back({std::string(name), S_ISDIR(st.st_mode)});
    // A message is the only way to end the listing early.
    full = entries.size() >= max_entries;
    return full ? Status(fail("")) : ok();
  });
  // Stopping at the limit also arrives here as a failed walk; only a failure before the limit was
  // reached is passed on.
  if (!walked && !full) return fail(std::move(walked.error()));
  return entries;
}

}  // namespace quendari::import
