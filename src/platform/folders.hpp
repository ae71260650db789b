#pragma once
#include <filesystem>

#include "core/result.hpp"

namespace quendari::platform {
// The per-user application-data folder: $XDG_DATA_HOME (or ~/.local/share).
Result<std::filesystem::path> roaming_folder();
// The per-user data folder: $XDG_DATA_HOME (or ~/.local/share) joined with the
// application identifier.
Result<std::filesystem::path> data_folder();
// The per-user local state folder: $XDG_STATE_HOME (or ~/.local/state) joined
// with the application identifier; it need not exist.
Result<std::filesystem::path> local_state_folder();
// The user's profile (home) folder.
Result<std::filesystem::path> profile_folder();
}  // namespace quendari::platform
