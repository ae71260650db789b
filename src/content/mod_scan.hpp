#pragma once
// The mods of an instance, read from its `mods` folder: every ".jar" and
// ".jar.disabled" file with the identity its metadata declares. Unchanged
// jars come from the inventory cache without being opened.
#include <string_view>
#include <vector>

#include "content/local_mod.hpp"
#include "core/result.hpp"

namespace quendari::state {
struct AppState;
}

namespace quendari::content {

// At most this many directory entries are looked at, of any kind.
inline constexpr std::size_t kModScanMaxEntries = 1024;
// Larger jars are left out of the list.
inline constexpr std::uint64_t kModMaxJarBytes = 536'870'912;

// The list sorted by file name (byte order). Blocking file work: callers run
// it on a blocking worker. No file is hashed. A jar whose name and stamp match
// a row of the inventory cache, or else of `known_rows` (the update check's
// previous rows), is taken from that row and not opened.
Result<std::vector<LocalMod>> scan_local_mods(state::AppState& state, std::string_view instance_id,
                                              const std::vector<LocalMod>& known_rows = {});

}  // namespace quendari::content
