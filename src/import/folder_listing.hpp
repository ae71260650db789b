#pragma once
// One folder's entries as the scans look at them: at most a fixed number of
// entries whose metadata could be read, each marked when it is a folder of its
// own (a symbolic link to a folder is not).
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quendari::import {

struct ListedEntry {
  std::string name;  // as stored
  bool plain_directory = false;
};

// Whether a folder, or a regular file, is found at `path` (links followed);
// an error reads as "no".
bool folder_at(const std::filesystem::path& path);
bool regular_file_at(const std::filesystem::path& path);

// Entries whose metadata cannot be read are passed over and not counted.
Result<std::vector<ListedEntry>> list_folder(const std::filesystem::path& folder, std::size_t max_entries);

}  // namespace quendari::import
