#pragma once
// The SHA-256 a dropped file is remembered by, so that a later copy notices a
// file changed in between.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace quendari::import {

inline constexpr std::uint64_t kDropMaxBytes = 4'294'967'296;
inline constexpr std::size_t kDropBlockBytes = 65'536;

// Lower-case hexadecimal; refuses a file that reads longer than `limit`.
Result<std::string> hash_dropped_file(const std::filesystem::path& path, std::uint64_t limit = kDropMaxBytes);

}  // namespace quendari::import
