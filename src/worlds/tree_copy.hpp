#pragma once
// Copies that prove themselves: every copied file is compared with its source
// by SHA-1 before anyone may remove the source.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace quendari::worlds {

inline constexpr const char* kMovedSaveHasLink = "存档包含符号链接，未移动。";
inline constexpr const char* kMovedSaveHasSpecialFile = "存档包含特殊文件，未移动。";
inline constexpr const char* kSaveCopyMismatch = "移动校验失败，原存档保留。";

// Creates `destination` (its parent must exist, it must not) and copies the
// folder tree of `source` into it. "session.lock" is skipped at every level;
// a symbolic link or anything that is neither folder nor regular file stops
// the copy. Nothing is removed, on success or failure: the caller cleans up.
Status copy_tree_verified(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies one regular file to a name that must not exist yet and compares the
// two by SHA-1; `mismatch_text` is the answer when they differ.
Status copy_file_verified(const std::filesystem::path& source, const std::filesystem::path& destination,
                          std::string_view mismatch_text);

}  // namespace quendari::worlds
