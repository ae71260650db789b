#pragma once
// The entry names of a ZIP archive in the archive's own order, for callers
// that pick an entry by a rule on its name (a pack's icon, say).
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quendari::formats {

// The names as stored (raw bytes), refused when the archive cannot be opened
// or holds more than `max_entries` entries.
Result<std::vector<std::string>> zip_entry_names(const std::filesystem::path& archive, std::size_t max_entries);

}  // namespace quendari::formats
