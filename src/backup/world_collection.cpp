/*
 * Lists the files of a world that belong in a backup. collect_backup_files starts the recursive
 * walk at depth 0, and all levels add to one BackupCollection, so the file limit and the skipped
 * count hold for the whole world. Anything unsuitable is either skipped and counted, or fails the
 * entire listing. The result is sorted, which lets file_lists_differ compare a later listing with
 * packed records index by index.
 */
#include "backup/world_collection.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <limits>

#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "state/folder_entries.hpp"

namespace quendari::backup {

bool is_backup_world_file(std::string_view relative) {
  if (relative == "icon.png") return true;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  std::string_view name = relative.substr(relative.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // Only the part after the last dot counts: x.dat.bak has the extension bak and is skipped.
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  static constexpr std::array<std::string_view, 8> kWorldExtensions = {
      "mca", "mcr", "dat", "dat_old", "json", "nbt", "mcfunction", "mcmeta"};
  return std::find(kWorldExtensions.begin(), kWorldExtensions.end(), extension) != kWorldExtensions.end();
}

Status walk_backup_dir(const std::filesystem::path& folder, const std::string& prefix, std::size_t depth,
                       BackupCollection& into) {
  // Checked before the folder is read, so a folder at depth 21 fails even when it is empty.
  if (depth > kBackupMaxDepth) return fail(kWorldTooDeep);
  return state::for_each_folder_entry(
      folder, std::numeric_limits<std::size_t>::max(), [&](int folder_fd, std::string_view name) -> Status {
        struct stat st {};
        const std::string name_text(name);
        // Looks the name up in the open folder without following a link, so a link to a folder is
        // skipped below and not entered.
        if (::fstatat(folder_fd, name_text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return fail(last_system_error());
        }
        const std::string relative = prefix.empty() ? name_text : prefix + "/" + name_text;
        // Links are never followed, and a FIFO, socket or device is no world
        // data: reading one would block the job under the operation lock.
        if (S_ISDIR(st.st_mode)) return walk_backup_dir(folder / name_text, relative, depth + 1, into);
        if (!S_ISREG(st.st_mode)) {
          ++into.skipped;
          return ok();
        }
        // Comes before the extension test, so a badly encoded name fails the backup even if the
        // file would have been skipped.
        if (!is_valid_utf8(relative)) return fail(kWorldFileNameEncoding);
        if (!is_backup_world_file(relative)) {
          ++into.skipped;
          return ok();
        }
        // Tested before adding: file 20,000 is taken, the next one fails, and skipped files do not
        // count.
        if (into.files.size() >= kBackupMaxFiles) return fail(kWorldTooManyFiles);
        if (static_cast<std::uint64_t>(st.st_size) > kBackupMaxFileSize) {
          return fail(std::string(kWorldFileTooLarge) + relative);
        }
        into.files.push_back({relative, folder / name_text});
        return ok();
      });
}

Result<BackupCollection> collect_backup_files(const std::filesystem::path& world_dir) {
  BackupCollection collection;
  Q_TRY(walk_backup_dir(world_dir, "", 0, collection));
  // Folders are read in no fixed order; without sorting, two listings of an unchanged world could
  // differ.
  std::sort(collection.files.begin(), collection.files.end(),
            [](const BackupFileEntry& a, const BackupFileEntry& b) { return a.relative < b.relative; });
  return collection;
}

// Both lists must be in the same sorted order, since equal paths are only recognised at equal
// positions.
bool file_lists_differ(const std::vector<BackupFileEntry>& files, const std::vector<FileRecord>& records) {
  const std::size_t n = std::min(files.size(), records.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (files[i].relative != records[i].path) return true;
  }
  return false;
}

}  // namespace quendari::backup
