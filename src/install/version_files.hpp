#pragma once
// Where a version's files lie in a version store ("versions/<id>/<id>.json"
// and ".jar"), and how a record file is read: with a size limit and a nesting
// check, since records come from other launchers and the network.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace quendari::install {

// Largest record file; a file of exactly this size is read.
inline constexpr std::uint64_t kMaxVersionRecordBytes = 16ull * 1024 * 1024;
// Entries of a version folder examined when its files carry other names.
inline constexpr std::size_t kMaxVersionFolderEntries = 257;

inline constexpr const char* kVersionRecordTooLarge = "版本元数据过大。";
inline constexpr const char* kVersionRecordDamaged = "版本元数据损坏";

// The file of version `id` with extension `ext` ("json" or "jar") under
// `root`: the expected name when it exists, else the one file of that
// extension in the version folder (a record must look like one), else the
// expected name, which need not exist.
Result<std::filesystem::path> version_file_path(const std::filesystem::path& root, std::string_view id,
                                                std::string_view ext);

// A record file's outcome before parsing: missing, too large, or its bytes.
struct RecordBytes {
  enum class Kind { content, missing, too_large } kind = Kind::content;
  std::string bytes;
};
Result<RecordBytes> read_record_bytes(const std::filesystem::path& file);

// Parses record text; text nested too deeply to be written out again, or
// with anything left after the value, is "版本元数据损坏".
Result<nlohmann::json> parse_version_record(std::string_view text);

}  // namespace quendari::install
