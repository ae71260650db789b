#pragma once
// Every file of an MRPACK index fetched into the new instance, six at a time
// in index order, each completion reported on the job.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "import/pack_manifest.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

inline constexpr std::size_t kPackParallelDownloads = 6;
inline constexpr const char* kPackFilesProgress = "下载并校验整合包文件";

// Blocking. The first failure is the answer; the downloads still running are
// stopped and waited for before it is given, so nothing writes into the
// instance folder afterwards. An empty list succeeds without an event.
Status download_pack_files(platform::AppHandle& app, const state::AppState& state, const std::vector<PackFile>& files,
                           const std::filesystem::path& game_dir, const std::string& job_id,
                           const runtime::CancelFlag& cancel);

}  // namespace quendari::import
