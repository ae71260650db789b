/*
 * Opens the folder only to give syncfs a descriptor on its file system; a failed open or flush
 * returns the system error.
 */
#include "import/file_system_flush.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "core/system_error.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::import {

Status flush_file_system(const std::filesystem::path& folder) {
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::syncfs(fd.get()) != 0) return fail(last_system_error());
  return ok();
}

}  // namespace quendari::import
