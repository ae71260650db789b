#pragma once
// Bringing a save in from a folder or a ZIP archive: the inspection lists the
// worlds a source holds; the import job copies or unpacks the chosen one into
// a private temporary folder of the instance, checks its level.dat and moves
// it into "saves" under a new name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_context.hpp"
#include "state/records.hpp"

namespace quendari::worlds {

inline constexpr const char* kImportFolderNeedsLevelDat = "请选择直接包含 level.dat 的世界存档文件夹。";
inline constexpr const char* kImportZipDamaged = "ZIP 不完整或已加密，请先解压后再导入。";
inline constexpr const char* kImportZipSizeInvalid = "ZIP 解压大小无效";
inline constexpr const char* kImportZipTooLarge = "ZIP 解压后超过 64 GB，已停止导入。";
inline constexpr const char* kImportTooManyWorlds = "ZIP 中的世界数量过多，请单独压缩需要导入的世界。";
inline constexpr const char* kImportNoWorld = "ZIP 中没有找到 Java 版世界存档的 level.dat。";
inline constexpr const char* kImportInspectInterrupted = "读取导入存档中断";
inline constexpr const char* kImportSourceGone = "导入来源已不存在，请重新选择。";
inline constexpr const char* kImportInstanceUnreadable = "实例目录无法读取";
inline constexpr const char* kImportIntoItself = "不能将包含当前实例的文件夹导入自身，请选择具体的世界存档文件夹。";
inline constexpr const char* kImportGameRunning = "请先保存并退出这个实例的游戏，再导入存档。";
inline constexpr const char* kImportProcessesUnreadable = "读取进程失败";
inline constexpr const char* kImportWorldGone = "所选世界已不在导入文件中，请重新选择。";
inline constexpr const char* kImportSaveSizeInvalid = "存档大小无效";
inline constexpr const char* kImportSaveTooLarge = "导入存档超过 64 GB，已停止复制。";
inline constexpr const char* kImportEntryDamaged = "ZIP 不完整或已加密";
inline constexpr const char* kImportDuplicateFile = "ZIP 中存在重复文件或目标无法写入，未覆盖已有文件。";
inline constexpr const char* kImportUnpackFailed = "ZIP 解压或校验失败，请重新选择完整文件。";
inline constexpr const char* kImportUnpackedTooLarge = "实际解压数据超过 64 GB，已停止导入。";
inline constexpr const char* kImportTargetExists = "导入目录已存在，请重试以创建独立目录。";
inline constexpr const char* kImportMoveFailed = "保存导入存档失败：";
inline constexpr const char* kImportCancelledLabel = "存档导入已取消";
inline constexpr const char* kImportFailedLabel = "存档导入未完成";
inline constexpr const char* kImportInterrupted = "存档导入意外中断，已有存档保留。";
inline constexpr const char* kImportStepCheck = "检查导入存档";
inline constexpr const char* kImportStepCopy = "复制并校验存档";
inline constexpr const char* kImportStepAdd = "加入实例存档列表";

inline constexpr std::uint64_t kImportMaxBytes = 68'719'476'736;
inline constexpr std::size_t kImportMaxCandidates = 32;

struct WorldImportCandidate {
  std::string prefix;
  std::string name;
};

struct WorldImportInspection {
  std::string kind;  // "folder" or "zip"
  std::vector<WorldImportCandidate> candidates;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

Result<WorldImportInspection> find_zip_worlds(const std::filesystem::path& source);

// The job body on a blocking worker: the success text or the message; every
// cancellation ends with "已取消，原有存档保留。".
Result<std::string> world_import_job(state::AppState& state, platform::AppHandle& app, const std::string& job_id,
                                     const state::Instance& instance, const std::filesystem::path& source,
                                     const std::string& prefix, const runtime::CancelFlag& cancel);

Result<nlohmann::ordered_json> world_import_inspect(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> world_import_start(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::worlds
