#pragma once
// The rules every schematic operation shares: which names are structure
// files, where an instance keeps them, and the check that a named one is a
// plain file inside that folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace quendari::schematics {

inline constexpr const char* kBadFileName =
    "请选择 .schem、.schematic 或 .litematic 文件，文件名不能包含路径或特殊字符。";
inline constexpr const char* kReservedFileName = "这个文件名是系统保留名称，请重命名后导入。";
inline constexpr const char* kSchematicMissing = "找不到原理图或文件包含不安全的链接，请刷新列表。";
inline constexpr const char* kSchematicNotFile = "原理图必须是普通文件，不能使用符号链接。";

// "schem", "schematic" or "litematic" from the name's extension (ASCII case
// ignored), or nothing.
std::optional<std::string_view> schematic_kind(std::string_view file_name);

// Whether a name may be a schematic file of the folder.
Status check_import_file_name(std::string_view file_name);

// The instance's schematics folder, created when missing if asked.
Result<std::filesystem::path> ensure_schematics_folder(const std::filesystem::path& game_dir, bool create);

// The path of an existing schematic: a regular file, not a link.
Result<std::filesystem::path> check_schematic_path(const std::filesystem::path& game_dir, std::string_view file_name);

}  // namespace quendari::schematics
