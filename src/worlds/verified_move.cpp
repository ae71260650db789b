/*
 * Tries a rename first and copies only when that answers EXDEV. The copy grows under a temporary
 * name beside the target, is renamed into place and flushed, and the source is removed last. A
 * failure up to that second rename discards the temporary copy; a later one keeps the target and
 * reports that the source is left.
 */
#include "worlds/verified_move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "state/file_safety.hpp"
#include "state/no_replace_rename.hpp"
#include "worlds/move_faults.hpp"
#include "worlds/tree_copy.hpp"

namespace quendari::worlds {

namespace fs = std::filesystem;

namespace {

// A rename onto a folder with content may report either of these numbers.
bool name_in_use(int error_number) { return error_number == EEXIST || error_number == ENOTEMPTY; }

Status copy_to(const fs::path& source, const fs::path& temp, const MoveTexts& texts) {
  struct stat own {};
  // lstat looks at the entry itself, so a link given as the source is refused instead of being
  // followed.
  if (::lstat(source.c_str(), &own) != 0) return fail(last_system_error());
  if (S_ISDIR(own.st_mode)) return copy_tree_verified(source, temp);
  if (S_ISLNK(own.st_mode)) return fail(kMovedSaveHasLink);
  if (!S_ISREG(own.st_mode)) return fail(kMovedSaveHasSpecialFile);
  return copy_file_verified(source, temp, texts.file_mismatch);
}

std::string source_left(const MoveTexts& texts, const std::string& error) {
  return std::string(texts.source_left) + error;
}

}  // namespace

bool name_taken(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Status flush_file_system(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error());
  const int rc = ::syncfs(fd);
  // Saved before close, which may overwrite errno.
  const int error_number = errno;
  ::close(fd);
  if (rc != 0) return fail(system_error_text(error_number));
  return ok();
}

Status relocate(const fs::path& source, const fs::path& target, const MoveTexts& texts) {
  const int renamed = forced_cross_device() ? EXDEV : state::rename_no_replace(source, target);
  if (renamed == 0) return ok();
  if (name_in_use(renamed)) return fail(std::string(texts.target_occupied));
  // Only another file system calls for a copy; any other refusal of the
  // rename would refuse the copy's own steps too.
  if (renamed != EXDEV) return fail(system_error_text(renamed));

  // As a sibling, the temporary copy shares the target's folder, so putting it in place is a
  // rename and not a second copy.
  const fs::path temp = target.parent_path() / (std::string(texts.temp_prefix) + new_uuid_v4());
  auto discard_temp = [&temp](std::string message) {
    (void)state::remove_tree_no_follow(temp);
    return fail(std::move(message));
  };
  if (auto copied = copy_to(source, temp, texts); !copied) return discard_temp(std::move(copied.error()));
  if (const int placed = state::rename_no_replace(temp, target); placed != 0) {
    return discard_temp(name_in_use(placed) ? std::string(texts.target_occupied) : system_error_text(placed));
  }
  // The copy was verified from the page cache; until it is on the disk a power
  // cut after the source's removal could lose both.
  if (auto flushed = flush_file_system(target); !flushed) return fail(source_left(texts, flushed.error()));
  if (auto removed = state::remove_tree_no_follow(source); !removed) {
    return fail(source_left(texts, removed.error()));
  }
  return ok();
}

Status move_verified(const fs::path& source, const fs::path& destination) {
  // Asking first spares a whole copy when the rename answers EXDEV without regard to the occupied
  // name. A name that appears later is still caught by the renames in relocate.
  if (name_taken(destination)) return fail(kTargetExists);
  return relocate(source, destination,
                  MoveTexts{".tolvaren-transfer-", kTargetExists, "复制校验失败，原文件保留",
                            "目标副本已校验，原位置未完全移除："});
}

}  // namespace quendari::worlds
