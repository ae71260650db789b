#pragma once
// Folders outside the data folder that a plan asks to read: only whole,
// existing, specific folders, never a disk, the home folder or a credential
// folder.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quendari::planner {

inline constexpr std::size_t kMaxReadGrants = 8;

// The canonical folders, in request order, each once; or the first refusal.
Result<std::vector<std::filesystem::path>> validate_read_grants(const std::vector<std::string>& paths);

// is_sensitive_path for a full path, except that below the XDG data home
// (where other launchers keep their data, under ".local") only the components
// below it are judged.
bool is_sensitive_grant(std::string_view full_path);

}  // namespace quendari::planner
