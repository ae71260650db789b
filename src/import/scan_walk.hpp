#pragma once
// The walk of a scan: folders below each root, looking for game roots (folders
// with "versions") and turning each version folder into a candidate.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "import/candidate.hpp"
#include "state/records.hpp"

namespace quendari::import {

inline constexpr int kScanMaxDepth = 5;
inline constexpr std::size_t kScanMaxFolders = 2500;
inline constexpr std::size_t kScanMaxCandidates = 100;
inline constexpr std::size_t kScanVersionEntries = 500;
inline constexpr std::size_t kScanFolderEntries = 256;

inline constexpr const char* kNoGameEntry = "版本没有可用的游戏入口，请在原启动器补全。";
inline constexpr const char* kUnknownLoader = "未知加载器";

// Shared by all roots of one scan.
struct WalkState {
  std::size_t folders = 0;
  std::vector<Candidate> candidates;
  std::unordered_set<std::string> keys;
  std::unordered_set<std::string> walked;  // canonical folder texts
};

// Walks `folder` and below (depth 0 at a root); only adds to the walk state.
void walk_game_folders(const std::filesystem::path& folder, int depth, WalkState& walk,
                       const std::vector<state::Instance>& instances);

// Adds the versions of one game root: all of them, or only `only`.
void inspect_source_version(const std::filesystem::path& game_root, const std::optional<std::string>& only,
                            WalkState& walk, const std::vector<state::Instance>& instances);

// The candidate key: SHA-256 of the root, NUL, the name, NUL, the game folder.
std::string candidate_key(const std::filesystem::path& root, std::string_view name,
                          const std::filesystem::path& game_dir);

}  // namespace quendari::import
