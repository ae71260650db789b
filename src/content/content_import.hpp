#pragma once
// Importing files the user picked into an instance's content folder: checked
// one by one, copied under a temporary name beside the destination and given
// their final name with a hard link, so an existing file is never replaced.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

inline constexpr std::size_t kImportMaxPaths = 100;
inline constexpr std::uint64_t kImportMaxFileBytes = 536'870'912;

// The number of files imported. The first failing file ends the call; files
// imported before it stay.
Result<std::uint64_t> import_content_files(state::AppState& state, std::string_view instance_id,
                                           std::string_view kind, const std::vector<std::string>& paths);

// Test seam: the next copies into a temporary file fail with `error_number`
// after `after_bytes` bytes were written, until reset with 0.
void inject_import_copy_fault(int error_number, std::uint64_t after_bytes = 0);

}  // namespace quendari::content
