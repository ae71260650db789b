#pragma once
// A dropped modpack made into a new instance as one job: an MRPACK pack
// installed fresh and filled from its index, or a ZIP of a complete game
// folder imported as it is. The archive decides the path, not the drop's kind.
#include <string>

#include "core/result.hpp"
#include "import/dropped_file.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

inline constexpr const char* kStepReadManifest = "读取整合包清单";
inline constexpr const char* kStepPackFiles = "下载整合包文件";
inline constexpr const char* kStepApplyPack = "应用整合包配置";
inline constexpr const char* kPackSucceeded = "整合包「{}」已安装";
inline constexpr const char* kPackFailed = "整合包安装未完成";

// The six steps of an MRPACK pack, registered when the job starts.
std::vector<std::string> mrpack_job_steps();
// The six steps of a complete-instance ZIP, registered again when the
// archive turns out to be one.
std::vector<std::string> instance_zip_job_steps();

// Runs with the operation lock held. The work folder downloads/packs/<uuid>
// goes whatever happens; after a failure the new instance folder too.
Result<state::Instance> install_modpack(platform::AppHandle& app, state::AppState& state, const std::string& job_id,
                                        const DroppedFile& record, const runtime::CancelFlag& cancel);

// Appends the instance to a copy of the database, writes it, and only then
// lets the copy replace the live one.
Status save_new_instance(state::AppState& state, const state::Instance& instance);

}  // namespace quendari::import
