/*
 * Takes a shared lock on the session.lock of each world under a game folder and hands the open
 * descriptors to the caller, whose ownership of them keeps the locks. A world without a lock file
 * adds nothing to the list, while a lock that cannot be taken fails the whole call.
 */
#include "import/source_world_locks.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/system_error.hpp"
#include "import/folder_listing.hpp"
#include "state/file_safety.hpp"

namespace quendari::import {
namespace fs = std::filesystem;

Result<std::optional<platform::UniqueFd>> hold_world_lock(const fs::path& world) {
  auto lock_path = state::confine_relative_path(world, "session.lock");
  if (!lock_path) return fail(std::move(lock_path.error()));
  struct stat st {};
  // Only a missing file means "no lock". Any other lstat failure goes on to the open, whose
  // failure is reported as a world in use.
  if (::lstat(lock_path->c_str(), &st) != 0 && errno == ENOENT) return std::optional<platform::UniqueFd>{};
  // Opened for reading only and never created: a source is not written, not
  // even its lock file. A FIFO planted there cannot block the open.
  platform::UniqueFd fd(::open(lock_path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fail(kSourceWorldInUse);
  struct flock whole_file {};
  whole_file.l_type = F_RDLCK;
  whole_file.l_whence = SEEK_SET;
  // Does not wait for a conflicting lock. The zero start and length cover the whole file, and the
  // lock belongs to the open file description, so it lasts as long as the descriptor is kept.
  if (::fcntl(fd.get(), F_OFD_SETLK, &whole_file) != 0) return fail(kSourceWorldInUse);
  return std::optional<platform::UniqueFd>(std::move(fd));
}

Result<std::vector<platform::UniqueFd>> hold_source_worlds(const fs::path& game_dir) {
  auto saves = state::confine_relative_path(game_dir, "saves");
  if (!saves) return fail(std::move(saves.error()));
  std::vector<platform::UniqueFd> held;
  if (!folder_at(*saves)) return held;
  auto entries = list_folder(*saves, kSourceWorldEntries);
  if (!entries) return fail(std::move(entries.error()));
  for (const auto& entry : *entries) {
    const fs::path world = *saves / entry.name;
    if (!entry.plain_directory || !regular_file_at(world / "level.dat")) continue;
    auto lock = hold_world_lock(world);
    // Returning here drops `held`, which releases the locks already taken.
    if (!lock) return fail(std::move(lock.error()));
    if (*lock) held.push_back(std::move(**lock));
  }
  return held;
}

}  // namespace quendari::import
