#pragma once
// How state.json is reached on disk. Users keep it in sync folders and on
// other drives through a symbolic link, so reads follow a link and writes land
// on the link's target instead of replacing the link. Only a regular file of
// sane size is ever read: a pipe or device would hang or flood the start-up.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace quendari::state {

// Far above any real state file (thousands of instances fit in a few MB).
inline constexpr std::uint64_t kStateFileMaxBytes = 64ull << 20;
inline constexpr const char* kStateFileNotRegular = "state.json 不是普通文件，已停止读取。";
inline constexpr const char* kStateFileTooLarge = "state.json 过大（超过 64 MB），已停止读取。";

// All bytes of the regular file at `path` (a link is followed); refused for
// anything else (a folder with the system's text) and above kStateFileMaxBytes.
Result<std::string> read_state_file(const std::filesystem::path& path);

// Where a write of `path` must go: `path` itself, or, when it is a symbolic
// link (or a chain of them), the file the last link names, so that the link
// stays in place. Fails with the system text on a link loop.
Result<std::filesystem::path> state_file_write_target(const std::filesystem::path& path);

}  // namespace quendari::state
