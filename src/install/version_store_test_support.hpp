/*
 * Lays out a version store on disk for tests: the folder path comes from version_dir, and
 * write_record turns json into text and hands it to write_text.
 */
#pragma once
// Version stores written by tests: records and files under versions/<id>/.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quendari::install::testing {

inline void write_text(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  // Truncation lets a test rewrite the same file, and binary mode keeps its length exact for size
  // limits.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::filesystem::path version_dir(const std::filesystem::path& root, std::string_view id) {
  return root / "versions" / std::string(id);
}

// versions/<id>/<id>.json holding `record`.
inline void write_record(const std::filesystem::path& root, std::string_view id, const nlohmann::json& record) {
  write_text(version_dir(root, id) / (std::string(id) + ".json"), record.dump());
}

}  // namespace quendari::install::testing
