#pragma once
// The copy of one candidate into a new instance folder: checked against
// running games and open worlds first, filled through a staging folder that
// becomes the instance folder by one move once every file is in place.
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "import/candidate.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

inline constexpr const char* kStagingPrefix = ".import-";

// Refuses while a running instance uses the candidate's game folder or root.
Status refuse_running_source(state::AppState& state, const Candidate& c);

// Copies the candidate to `instance_dir` (instances/<id>), which does not
// exist yet. On failure the staging folder is gone and `instance_dir` was
// never made.
Status copy_candidate(platform::AppHandle& app, state::AppState& state, const Candidate& c,
                      const runtime::CancelFlag& cancel, const std::string& job_id,
                      const std::filesystem::path& instance_dir);

}  // namespace quendari::import
