#pragma once
// The two ways install_modpack goes on once the archive is read.
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "import/dropped_file.hpp"
#include "import/pack_manifest.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

// A fresh instance of the pack's game and loader, its files downloaded and
// checked, its overrides applied, then listed.
Result<state::Instance> install_mrpack(platform::AppHandle& app, state::AppState& state, const std::string& job_id,
                                       const PackManifest& manifest, const std::filesystem::path& archive,
                                       const runtime::CancelFlag& cancel);

// The archive unpacked into the work folder, its one complete instance found
// and copy-imported under the dropped file's name.
Result<state::Instance> install_instance_zip(platform::AppHandle& app, state::AppState& state,
                                             const std::string& job_id, const DroppedFile& record,
                                             const std::filesystem::path& archive,
                                             const std::filesystem::path& work_folder,
                                             const runtime::CancelFlag& cancel);

}  // namespace quendari::import
