#pragma once
// The two steps a modpack install takes for a ZIP of a complete game folder,
// once it is unpacked and scanned: choose the one complete instance in it,
// then copy-import it and answer the new instance.
#include <string>
#include <unordered_set>
#include <vector>

#include "core/result.hpp"
#include "import/candidate.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/records.hpp"

namespace quendari::import {

inline constexpr const char* kNoSingleInstance =
    "ZIP 中没有找到唯一的完整实例。请解压后使用“从其他启动器导入”选择具体版本，或使用 MRPACK。";

// The one ready candidate that no other ready candidate builds on; when none
// is ready, "整合包核心不完整：" with at most three reasons.
Result<Candidate> import_instance_zip(const std::vector<Candidate>& candidates);

// Copy-imports the candidate as the job `job_id` (its three import steps),
// then answers the first listed instance whose id is not in `ids_before`,
// with its offline launch scripts written. Blocking.
Result<state::Instance> import_complete_instance(platform::AppHandle& app, const Candidate& candidate,
                                                 const runtime::CancelFlag& cancel, const std::string& job_id,
                                                 const std::unordered_set<std::string>& ids_before);

}  // namespace quendari::import
