#include "import/dropped_file_open.hpp"

#include <cerrno>

#include "core/system_error.hpp"

namespace quendari::import {

Result<formats::RegularFile> open_dropped_file(const std::filesystem::path& path) {
  errno = 0;
  auto file = formats::open_regular_file(path);
  if (file) return std::move(*file);
  // ELOOP: a final link; EINVAL: opened, but not a regular file.
  if (errno == ELOOP || errno == EINVAL) return fail(kNotPlainFile);
  return fail(last_system_error());
}

}  // namespace quendari::import
