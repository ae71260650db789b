#pragma once
// The copy behind the import_external action, replaceable so a test can make
// its worker fail outright.
#include <functional>
#include <string>
#include <vector>

#include "import/candidate.hpp"
#include "import/external_import.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::planner {

using ExternalCopy = std::function<Result<std::string>(
    platform::AppHandle& app, state::AppState& state, const std::vector<import::Candidate>& candidates,
    import::ImportMode mode, const runtime::CancelFlag& cancel, const std::string& job_id)>;

// Nothing: import_external_copy again.
void set_external_copy_for_testing(ExternalCopy copy);

}  // namespace quendari::planner
