#pragma once
// Vets one archive entry before anything of it is unpacked: unsafe paths,
// names Windows cannot hold, encryption, links and special files.
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "formats/zip_archive.hpp"

namespace quendari::formats {

inline constexpr const char* kZipUnsafePath = "ZIP 包含不安全的文件路径，已停止导入。";
inline constexpr const char* kZipIncompatibleName = "ZIP 包含不兼容的文件名，请先解压并重命名后导入。";
inline constexpr const char* kZipEncrypted = "请先解密 ZIP，再导入存档。";
inline constexpr const char* kZipSpecialEntry = "ZIP 包含链接或特殊文件，已停止导入。";

inline constexpr std::size_t kZipMaxNameBytes = 4096;
inline constexpr std::size_t kZipMaxSlashes = 47;

// The entry's name unchanged (a directory keeps its trailing "/"), or why it
// is refused. Names are judged before encryption and type.
Result<std::string> check_zip_entry_name(const ZipEntryInfo& entry);

// Whether a "/"-separated path stays inside the folder it is unpacked into:
// no root, no drive prefix, no ".." that climbs above the start.
bool zip_path_is_enclosed(std::string_view name);

}  // namespace quendari::formats
