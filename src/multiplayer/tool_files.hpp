#pragma once
// The outside tool's folders and files in the data folder, examined without
// following links: a link where an ordinary folder or file is expected is
// never trusted.
#include <filesystem>

#include "core/result.hpp"
#include "multiplayer/terracotta_release.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kToolDirNotPlain = "增强直连组件目录不是普通目录，请检查应用数据目录。";

// An ordinary folder at `path`, one level created when missing.
Status ensure_plain_dir(const std::filesystem::path& path);

// Whether the file is an ordinary file of the pinned size whose SHA-256 is the pinned one.
bool file_matches_pin(const std::filesystem::path& path, const PinnedFile& pin);

// Whether `dir` is an ordinary folder holding every member of the release as pinned.
bool terracotta_installed(const std::filesystem::path& dir, const TerracottaRelease& release);

}  // namespace quendari::multiplayer
