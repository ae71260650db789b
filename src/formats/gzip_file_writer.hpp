#pragma once
// Writes bytes gzip-compressed into a new file (never an existing one) and
// flushes it to disk before answering.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace quendari::formats {

// `level` is the deflate level (0-9). A failure of the compressor answers its
// own text, of the file the system's; a partly written file stays for the
// caller to remove.
Status write_new_gzip_file(const std::filesystem::path& path, std::string_view bytes, int level);

}  // namespace quendari::formats
