#pragma once
// A region file cut down to the chunks inside a selection, for clipped
// archive exports: same layout, the kept chunks packed from sector 2 on with
// their counts and timestamps, every other entry zero.
#include <filesystem>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "worlds/zip_selection.hpp"

namespace quendari::worlds {

inline constexpr const char* kRegionNameInvalid = "区域文件名无效";
inline constexpr const char* kRegionCoordinatesInvalid = "区域坐标无效";
inline constexpr const char* kClipBadLocation = "区域文件区块位置无效，未生成裁剪存档。";
inline constexpr const char* kClippedRegionName = "clipped-region.mca";

// Writes (or rewrites) `temp_dir`/clipped-region.mca from `source` and gives its path.
Result<std::filesystem::path> clip_region_file(const std::filesystem::path& source, const CoordinateRange& chunks,
                                               const std::filesystem::path& temp_dir,
                                               const runtime::CancelFlag& cancel);

}  // namespace quendari::worlds
