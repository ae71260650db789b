#pragma once
// What a crash of an earlier run left behind: world import and export folders
// (".quendari-import-<job>", ".quendari-export-<job>"), atomic-write
// temporaries (".tolvaren-*.tmp"), partial downloads ("*.part-<uuid>") and
// interrupted mod replacements. Removed at start-up, once the state is loaded
// and before any job runs; only names the launcher makes, only entries older
// than this run's start, and no link is ever followed.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "state/app_state.hpp"

namespace quendari::app {

bool is_stale_temporary_name(std::string_view name);

// Walks each root down to `max_depth` levels (the root's entries are level 1).
void remove_stale_temporaries(const std::vector<std::filesystem::path>& roots, std::size_t max_depth,
                              std::chrono::system_clock::time_point started);

// The data folder (deep enough for the version store's libraries) and every
// instance's game folder; then the instances' mods folders are mended.
void sweep_after_crash(state::AppState& state, std::chrono::system_clock::time_point started);

}  // namespace quendari::app
