#pragma once
// Scratch folders and small file helpers for the file-safety tests.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "state/file_safety.hpp"

namespace quendari::state::test_support {

// A fresh folder under the system temp folder, removed at the end of the test.
inline TempDirGuard make_scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quendari-files-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return TempDirGuard(std::filesystem::canonical(pattern));
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quendari::state::test_support
