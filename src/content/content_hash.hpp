#pragma once
// Hashing an installed content file while the operation lock may be held: the
// file is opened without following a link and without blocking, and anything
// but a regular file is refused, so a FIFO named like a jar cannot stall the
// launcher.
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace quendari::content {

// SHA-1 as 40 lower-case hex digits, read in 64 KiB blocks; the system's text
// when the file cannot be opened or read or is not a regular file.
Result<std::string> sha1_regular_file(const std::filesystem::path& path);

}  // namespace quendari::content
