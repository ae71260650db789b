#pragma once
// Preparation: a checked release's package made ready for the next exit,
// from the cache when it still verifies, else downloaded and cached.
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"
#include "update/update_records.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

// Nothing also when the launcher exits or another preparation runs.
Status prepare_update(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime, const UpdateCheck& check);

// Shows a prepared package (and a kept install failure of it) in the status.
void mark_update_ready(platform::AppHandle& app, UpdateRuntime& runtime, const std::optional<UpdateFailure>& kept,
                       const std::string& version, std::uint64_t size);

}  // namespace quendari::update
