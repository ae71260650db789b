#pragma once
// Finds the Java runtimes of this machine: the environment, the configured
// path and the folders where runtimes are usually unpacked, walked with
// bounds (depth, folder count, candidates) and never through a link.
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quendari::install {

inline constexpr std::size_t kMaxJavaCandidates = 128;
inline constexpr std::size_t kMaxJavaWalkFolders = 8192;
inline constexpr int kJavaWalkDepthLimit = 7;  // a folder at depth 6 is still examined

// Resolved executable paths in path order, held apart from duplicates.
using JavaCandidates = std::set<std::filesystem::path>;

// The folders where the launcher keeps its own runtimes: the data folder,
// then the user's local state folder when it is another place (also before
// it exists).
std::vector<std::filesystem::path> launcher_data_roots(const std::filesystem::path& data_dir);

// Adds the resolved `path` when it is an existing file, unless it resolves to
// /usr/bin/java itself (a wrapper there, not a runtime folder of its own).
void add_java_candidate(const std::filesystem::path& path, JavaCandidates& candidates);

struct JavaWalk {
  std::set<std::filesystem::path> visited;
  std::size_t folders = 0;
};

// Looks for bin/java in `folder` and below it, to the depth limit.
void walk_java_root(const std::filesystem::path& folder, int depth, JavaWalk& walk, JavaCandidates& candidates);

// Every Java executable the sources offer, resolved, in path order. Blocking.
std::vector<std::filesystem::path> scan_java_candidates(const std::string& configured_java,
                                                        const std::filesystem::path& data_dir);

}  // namespace quendari::install
