#pragma once
// A save's level.dat: one gzip stream holding one NBT document of at most 16 MiB.
#include <cstddef>
#include <filesystem>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"

namespace quendari::formats {

inline constexpr const char* kLevelDatNotGzip = "level.dat 不是有效 GZIP NBT";
inline constexpr const char* kLevelDatTooLarge = "level.dat 解压后超过 16 MB";

inline constexpr std::size_t kLevelDatMaxUnpacked = 16 * 1024 * 1024;

// The root name and value of the document, or a message.
Result<NbtRoot> read_level_dat(const std::filesystem::path& path);

// The same on bytes already in memory (the file's whole content).
Result<NbtRoot> parse_level_dat(std::string_view packed);

}  // namespace quendari::formats
