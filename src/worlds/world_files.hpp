#pragma once
// Lists every file of a save that is to be copied or packed, refusing links,
// special files, too many files and too deep a tree. Reads metadata only.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::worlds {

inline constexpr const char* kSaveTooDeep = "存档目录层级过深，已停止导出。";
inline constexpr const char* kSaveHasLink = "存档中包含符号链接，请移除链接或改用原始文件后导出。";
inline constexpr const char* kSaveTooManyFiles = "存档文件过多或层级过深，已停止导出。";
inline constexpr const char* kSaveHasSpecialFile = "存档包含特殊文件，未导出。";

inline constexpr std::size_t kSaveMaxFiles = 100'000;
inline constexpr std::size_t kSaveMaxDepth = 48;

struct WorldFile {
  std::filesystem::path path;  // absolute, as the walk produced it
  std::string relative;        // below the save folder, "/"-separated
  std::uint64_t size = 0;      // as the walk saw it
};

// Appends the files below `dir` (the save folder `root` itself on the first
// call), depth first in the order the system lists each folder. The save's
// own root "session.lock" is skipped. A failure leaves what was appended.
Status collect_world_files(const std::filesystem::path& root, const std::filesystem::path& dir,
                           std::vector<WorldFile>& files, const runtime::CancelFlag& cancel);

}  // namespace quendari::worlds
