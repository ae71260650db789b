#pragma once
// Exporting a save as a ZIP archive, a schematic or a surface model: the
// command checks the request at once and starts a job that waits for the
// operation lock, writes into a temporary folder inside the destination and
// puts the result there under a new name.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_context.hpp"
#include "worlds/export_selection.hpp"

namespace quendari::worlds {

inline constexpr const char* kExportBadFormat = "请选择 ZIP、schem 或 OBJ/MTL 格式。";
inline constexpr const char* kExportNeedsBounds = "原理图和三维模型必须先选择范围。";
inline constexpr const char* kExportNoDestination = "请选择存在的导出文件夹。";
inline constexpr const char* kExportDestinationInside = "导出位置须为存档外的文件夹。";
inline constexpr const char* kExportChooseBounds = "请选择导出范围";
inline constexpr const char* kExportCancelledLabel = "存档导出已取消";
inline constexpr const char* kExportFailedLabel = "存档导出未完成";
inline constexpr const char* kExportInterrupted = "导出任务意外中断，原存档保留。";
inline constexpr const char* kExportStepCheck = "检查存档与范围";
inline constexpr const char* kExportStepSave = "保存导出文件";

// The checked request, handed to the job.
struct ExportJob {
  std::string instance_id;
  std::string name;
  std::string format;
  std::string dimension;
  std::filesystem::path save_dir;
  std::filesystem::path destination;  // canonical
  std::optional<Bounds> bounds;
};

// `world_export_start`: {request: {id, name, format, dimension, bounds?, destination}}
// answers the job identifier.
Result<nlohmann::ordered_json> world_export_start(state::AppContext& ctx, const nlohmann::json& args);

// The job body on a blocking worker: the success text or the message.
Result<std::string> world_export_job(state::AppState& state, platform::AppHandle& app, const std::string& job_id,
                                     const ExportJob& job, const runtime::CancelFlag& cancel);

}  // namespace quendari::worlds
