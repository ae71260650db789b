#pragma once
// check_software_update: the feed through the compatible client, and on a
// network failure through every other connection candidate at once.
#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

Result<UpdateCheck> check_software_update(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime);

}  // namespace quendari::update
