#pragma once
// The launch's folder aliases and the rewriting of every path-bearing text
// (class-path entries, arguments, the argument file, Java, the working
// folder) through them. Here each folder's alias is its canonical path: every
// spelling the launch may have used for a folder (as configured, canonical,
// as displayed) becomes that one form.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::launch {

struct PathMapping {
  std::string from;
  std::string to;
  bool operator==(const PathMapping&) const = default;
};

// A folder as the launch knows it (its text as configured).
struct LaunchLocation {
  std::filesystem::path path;
};

// The five folders a game starts with, in order: the data folder, the
// version store, the game folder, the Java home (the folder above Java's
// bin; the data folder when Java is a bare name) and the game JAR's folder
// (the last class-path entry's; the version store when there is none).
std::vector<LaunchLocation> launch_locations(const std::filesystem::path& data_dir,
                                             const std::filesystem::path& store_root,
                                             const std::filesystem::path& game_dir,
                                             const std::filesystem::path& java_executable,
                                             const std::vector<std::filesystem::path>& class_path);

// Longest `from` first (stable), a pair equal to the one before dropped.
Result<std::vector<PathMapping>> build_path_mappings(const std::vector<LaunchLocation>& locations);

// Rewrites every occurrence of a `from` that ends at a path boundary (end,
// space, quote, apostrophe, "/", ":", ";" or "\"), earliest first and the
// longest at one place; then clears Windows verbatim prefixes.
std::string normalize_java_path(const std::vector<PathMapping>& mappings, std::string_view text);

}  // namespace quendari::launch
