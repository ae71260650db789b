#pragma once
// Unpacking a modpack archive: only its override folders into a new
// instance, or the whole archive into the work folder of a complete-instance
// ZIP. Every entry is vetted, sizes are held to the declared ones.
#include <cstdint>
#include <filesystem>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::import {

inline constexpr const char* kPackDuplicateEntry = "整合包包含重复的压缩条目";
inline constexpr const char* kPackExtractOverflow = "整合包解压大小溢出";
inline constexpr const char* kPackExtractTooLarge = "整合包解压大小超过限制";
inline constexpr const char* kPackEntrySizeMismatch = "整合包条目大小不符";
inline constexpr std::uint64_t kPackExtractFileMax = 536'870'912;
inline constexpr std::uint64_t kPackExtractTotalMax = 17'179'869'184;
inline constexpr std::size_t kPackExtractBuffer = 8 * 1024;

// Blocking. `overrides_only`: "overrides/" then "client-overrides/" (whose
// files replace the same files of the first); else every entry under its full
// name. Files already written stay after a failure; the caller removes the
// destination. Files are not flushed one by one: the caller flushes the file
// system once where it must.
Status extract_modpack_overrides(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                                 bool overrides_only, const runtime::CancelFlag& cancel);

}  // namespace quendari::import
