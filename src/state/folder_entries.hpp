#pragma once
// Walking one folder's entries by hand, so a walk can stop after a fixed number
// of entries and look at each one relative to the open folder (fstatat), never
// through a path that could be swapped meanwhile.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.hpp"

namespace quendari::state {

// Visits the entries in listing order, "." and ".." left out, at most
// `max_entries` of them. `visit` gets the open folder's descriptor and the
// entry's name as stored. A folder that cannot be opened or read gives the
// system's error text; a message of `visit` ends the walk with it.
Status for_each_folder_entry(const std::filesystem::path& folder, std::size_t max_entries,
                             const std::function<Status(int folder_fd, std::string_view name)>& visit);

}  // namespace quendari::state
