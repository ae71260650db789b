#pragma once
// Where a modpack may put a file inside the new instance: a plain relative
// path that every file system here and on Windows can hold.
#include <string_view>

#include "core/result.hpp"

namespace quendari::import {

inline constexpr const char* kUnsafePackPath = "整合包清单包含不安全的目标路径";
inline constexpr const char* kReservedPackName = "整合包包含系统保留文件名";

Status check_pack_target_path(std::string_view path);

}  // namespace quendari::import
