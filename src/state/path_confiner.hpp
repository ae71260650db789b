#pragma once
// confine_relative_path for many names under one base, as an extraction
// needs: the base is resolved once, and a folder already seen as a real folder
// (not a link) inside the base is not looked at again. Meant for a folder the
// caller itself is filling, where nothing else swaps folders for links.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/result.hpp"

namespace quendari::state {

class PathConfiner {
 public:
  explicit PathConfiner(const std::filesystem::path& base);

  // The same answer and the same refusals as confine_relative_path(base, rel).
  Result<std::filesystem::path> confine(std::string_view rel);

 private:
  Result<std::filesystem::path> base_;
  // Folders below the base, as text, known to be real folders.
  std::unordered_set<std::string> folders_;
};

}  // namespace quendari::state
