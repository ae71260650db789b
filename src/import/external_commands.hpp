#pragma once
// The commands of the import from other launchers: the scan and the import job.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::import {

inline constexpr const char* kBadSelection = "一次请选择 1–10 个实例与有效导入方式。";
inline constexpr std::size_t kMaxImportCandidates = 10;

// {source?} -> {items, notice}
Result<nlohmann::ordered_json> scan_external_instances(state::AppContext& ctx, const nlohmann::json& args);
// {request: {keys, mode}} -> the job id
Result<nlohmann::ordered_json> import_external_instances(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::import
