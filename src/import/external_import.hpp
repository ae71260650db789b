#pragma once
// Adding scanned candidates to the instance list, by copying them into the
// launcher's own folder or by referring to them where they are. The source is
// only ever read.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "import/candidate.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

enum class ImportMode { copy, reference };

inline constexpr const char* kStepCheckSources = "检查来源实例";
inline constexpr const char* kStepCopyInstances = "复制并导入实例";
inline constexpr const char* kStepRefreshList = "刷新实例列表";
inline constexpr const char* kImportCancelled = "已取消，来源文件保留。";
inline constexpr const char* kCopyProgressLabel = "正在复制「{}」";

// Imports the candidates in order as the job `job_id`, driving its three
// steps; answers "已导入 n 个实例，来源文件保留。". Candidates imported before a
// failing one stay imported. Blocking: runs on a worker with the operation
// lock held by the caller.
Result<std::string> import_external_copy(platform::AppHandle& app, state::AppState& state,
                                         const std::vector<Candidate>& candidates, ImportMode mode,
                                         const runtime::CancelFlag& cancel, const std::string& job_id);

}  // namespace quendari::import
