#pragma once
// The instances that were archived: one Instance record per file in the data
// folder's "archives" folder, whatever the file is called.
#include <cstddef>
#include <vector>

#include "state/records.hpp"

namespace quendari::state {
struct AppState;
}

namespace quendari::install {

// Only this many directory entries are looked at, and no larger file is read.
inline constexpr std::size_t kArchiveEntryLimit = 1000;
inline constexpr std::size_t kArchiveFileLimit = 16384;
inline constexpr std::size_t kArchiveNestingLimit = 128;

// The archived instances whose id is not a live instance's, one per id (a later
// file wins), sorted by name in byte order. Unreadable, oversized or foreign
// files are left out; this never fails.
std::vector<state::Instance> list_archived_instances(state::AppState& state);

}  // namespace quendari::install
