#pragma once
// The MRPACK index ("modrinth.index.json"): read from the archive and checked
// with every rule the launcher applies before anything is downloaded.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "formats/zip_archive.hpp"

namespace quendari::import {

inline constexpr const char* kPackIndexName = "modrinth.index.json";
inline constexpr std::uint64_t kPackIndexMaxBytes = 8u << 20;
inline constexpr std::uint64_t kPackFileMaxBytes = 536'870'912;
inline constexpr std::uint64_t kPackMaxTotalBytes = 17'179'869'184;
inline constexpr std::size_t kPackMaxFiles = 10'000;
inline constexpr std::size_t kPackMaxDownloads = 10;

struct PackFile {
  std::string path;
  std::map<std::string, std::string> hashes;  // "sha1", "sha512" and whatever else the index gives
  std::vector<std::string> downloads;
  std::uint64_t file_size = 0;
};

struct PackManifest {
  std::string name;
  std::string game_version;
  std::string loader;  // "vanilla", "forge", "neoforge", "fabric" or "quilt"
  std::vector<PackFile> files;  // kept for the client, in index order
  std::optional<std::string> loader_version;
};

// The parsed index; nothing when the archive has no entry of exactly that name.
Result<std::optional<nlohmann::json>> read_mrpack_index(const formats::ZipArchive& archive);

Result<PackManifest> parse_mrpack_index(const nlohmann::json& index);

// A text of exactly `length` hexadecimal digits, either letter case.
bool is_hex_digest(const std::optional<std::string>& value, std::size_t length);

}  // namespace quendari::import
