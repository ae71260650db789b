#pragma once
// The two short update commands: the status, and stopping a running download.
#include <filesystem>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

Result<UpdateStatus> software_update_state(platform::AppHandle& app, const std::filesystem::path& data_dir,
                                           UpdateRuntime& runtime);

// Nothing running: nothing to do. An installer that started cannot be stopped.
Status cancel_software_update(UpdateRuntime& runtime);

}  // namespace quendari::update
