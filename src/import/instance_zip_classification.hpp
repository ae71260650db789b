#pragma once
// Whether a dropped ZIP (without an MRPACK index) holds a complete game
// folder: a version JSON inside a "versions" folder, within size limits, and
// not a CurseForge manifest pack, whose files need a key we do not have.
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "formats/zip_archive.hpp"

namespace quendari::import {

inline constexpr const char* kNotACompleteInstance =
    "未识别为完整游戏整合包。支持 MRPACK 或包含 versions 核心目录的 ZIP；资源包、光影和存档请从实例管理导入。";
inline constexpr const char* kCurseForgePack =
    "这是 CurseForge 地址清单包，下载文件需要发行方 API 密钥。当前可导入 MRPACK "
    "或包含完整游戏文件的 ZIP；请从整合包作者处获取对应格式。";
inline constexpr std::uint64_t kManifestReadBytes = 2'097'152;

bool is_curseforge_manifest(const std::optional<nlohmann::json>& value);

// Success when the archive is a complete-instance ZIP; else why not.
Status classify_instance_zip(const formats::ZipArchive& archive);

}  // namespace quendari::import
