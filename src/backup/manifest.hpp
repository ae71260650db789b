#pragma once
// The description of one world backup: which files it holds, their sizes and
// content hashes, and the encrypted object of each. Written member by member,
// so the sealed bytes stay the same for the same manifest.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::backup {

inline constexpr const char* kManifestFormatInvalid = "存档清单格式无效";

struct FileRecord {
  std::string path;  // relative to the world folder, "/"-separated
  std::uint64_t size = 0;
  std::string sha256;  // of the world file
  std::string object;  // SHA-256 of the encrypted object
  std::uint64_t encrypted_size = 0;
  bool operator==(const FileRecord&) const = default;
};

struct Manifest {
  std::uint32_t version = 1;
  std::string world;
  std::string instance;
  std::uint64_t created = 0;
  std::vector<FileRecord> files;
  std::uint64_t skipped = 0;
  bool operator==(const Manifest&) const = default;
};

// Compact JSON in declaration order, strings as raw UTF-8.
std::string manifest_json(const Manifest& manifest);

// Reads an opened manifest: all six members (order free, unknown ones
// ignored), integers only as JSON integers within their width.
Result<Manifest> manifest_from_json(const nlohmann::json& value);

}  // namespace quendari::backup
