#pragma once
// Modpack link files (.url, .webloc, .txt): a small text naming the address
// of an MRPACK archive.
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace quendari::import {

inline constexpr std::uint64_t kPackLinkMaxBytes = 65'536;

// The address the file names, already held to the trusted-source rule.
Result<std::string> read_pack_link(const std::filesystem::path& path);

}  // namespace quendari::import
