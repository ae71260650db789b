#pragma once
// A dropped file that inspection accepted, kept in memory under a random
// token until it is installed, discarded or too old.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quendari::import {

struct DroppedFile {
  std::filesystem::path source;  // as the drop gave it, not canonicalised
  std::string sha256;            // of the whole file at inspection, lower-case hex
  std::string kind;              // "jar", "mrpack", "zip" or "address"
  std::string name;              // file name; the cleaned pack name for "mrpack"
  std::vector<std::string> loaders;
  std::uint64_t created_at = 0;  // Unix seconds
  bool unknown_jar = false;
};

}  // namespace quendari::import
