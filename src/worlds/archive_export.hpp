#pragma once
// Writes a save into a new ZIP file: the whole save, or with a selection only
// the chosen dimension's files that the box touches, every region file cut
// down to the chunks inside the box.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "worlds/export_selection.hpp"

namespace quendari::worlds {

inline constexpr const char* kExportTotalInvalid = "存档总大小无效";
inline constexpr const char* kExportTooLarge = "此次 ZIP 导出最多支持 64 GB 原始文件，请先缩小存档。";
inline constexpr const char* kExportStepLabel = "读取并导出存档";

inline constexpr std::uint64_t kExportMaxBytes = 64ull * 1024 * 1024 * 1024;

// Where progress goes: "job-progress" of the job, at most once per 120 ms
// within a file (on the given clock) and once after each file.
struct ExportProgress {
  platform::AppHandle& app;
  std::string job_id;
  std::shared_ptr<Clock> clock;
};

Status export_world_zip(const std::filesystem::path& save_dir, const std::filesystem::path& zip_path,
                        const std::filesystem::path& temp_dir, std::string_view dimension,
                        const std::optional<Bounds>& bounds, const runtime::CancelFlag& cancel,
                        ExportProgress progress);

}  // namespace quendari::worlds
