#pragma once
// install_software_update: an ordinary update is downloaded, verified and
// installed at once and the launcher restarts; a silent one is only prepared
// for the exit.
#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

Status install_software_update(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime);

}  // namespace quendari::update
