/*
 * Both placing calls send their files through move_new, which flushes the content, renames without
 * replacing, and then flushes the directory that holds the new entry. A rename refused with EXDEV
 * goes to the checked copy instead. place_new_file adds its prefix to the error, while
 * place_model_files puts a fresh folder and a rollback around the sequence of moves.
 */
#include "worlds/export_placement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/system_error.hpp"
#include "formats/file_reading.hpp"
#include "state/no_replace_rename.hpp"
#include "worlds/checked_copy.hpp"

namespace quendari::worlds {
namespace {

Status flush_directory(const std::filesystem::path& dir) {
  formats::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return fail(last_system_error());
  return ok();
}

Status flush_file(const std::filesystem::path& path) {
  formats::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return fail(last_system_error());
  return ok();
}

// Without the prefixes: the system's text or the copy's message. The file is
// on disk before its new name is (the model writer does not flush its files).
Status move_new(const std::filesystem::path& from, const std::filesystem::path& to,
                const runtime::CancelFlag& cancel) {
  Q_TRY(flush_file(from));
  const int error = state::rename_no_replace(from, to);
  if (error == EXDEV) return copy_file_checked(from, to, cancel);
  if (error != 0) return fail(system_error_text(error));
  // The rename changes a directory entry, which the flush of the file's content does not cover.
  return flush_directory(to.parent_path());
}

}  // namespace

Status place_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                      const runtime::CancelFlag& cancel) {
  if (auto moved = move_new(from, to, cancel); !moved) return fail(kSaveFailedKept + moved.error());
  return ok();
}

Status place_model_files(const std::filesystem::path& from_dir, const std::filesystem::path& folder,
                         const std::vector<std::string>& names, const runtime::CancelFlag& cancel) {
  // mkdir also fails on an existing empty folder, so past this line the folder belongs to this
  // call and the rollback may remove it.
  if (::mkdir(folder.c_str(), 0755) != 0) return fail(kModelFolderFailed);
  std::vector<std::filesystem::path> placed;
  for (const auto& name : names) {
    auto moved = move_new(from_dir / name, folder / name, cancel);
    if (!moved) {
      // Rollback deletes the placed files rather than moving them back, so after a rename they are
      // gone from `from_dir` too.
      for (const auto& path : placed) ::unlink(path.c_str());
      ::rmdir(folder.c_str());
      return fail(kModelSaveFailed + moved.error());
    }
    placed.push_back(folder / name);
  }
  return ok();
}

}  // namespace quendari::worlds
