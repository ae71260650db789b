#pragma once
// Writing a save's level.dat back: the whole document, gzip-packed as the
// game packs it, replacing the old file atomically.
#include <filesystem>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"

namespace quendari::worlds {

// The document (tag 10, the root name, the root compound) packed as gzip at
// level 6 through zlib. The writer's message when the tree cannot be encoded,
// the compressor's text when packing fails.
Result<std::string> pack_level_dat(const formats::NbtRoot& root);

// pack_level_dat, then write_file_atomically over `path`.
Status write_level_dat(const std::filesystem::path& path, const formats::NbtRoot& root);

}  // namespace quendari::worlds
