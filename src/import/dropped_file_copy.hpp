#pragma once
// The only way a dropped file is copied: checked against the digest taken at
// inspection, so what lands is exactly what the user was shown.
#include <filesystem>

#include "core/result.hpp"
#include "import/dropped_file.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::import {

inline constexpr const char* kDropChanged = "检查后来源文件发生变化，请重新拖入。";
inline constexpr const char* kPackInstallCancelled = "已取消整合包安装";

// The copy, named as the source, in `folder` (created when missing). A copy
// that differs from the inspection is deleted; after other failures a partial
// copy stays for the caller, who copies into a folder of its own.
Result<std::filesystem::path> copy_dropped_file(const DroppedFile& record, const std::filesystem::path& folder,
                                                const runtime::CancelFlag& cancel);

}  // namespace quendari::import
