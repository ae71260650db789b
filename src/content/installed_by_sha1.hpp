#pragma once
// An instance's installed content of one kind, identified on Modrinth by the
// SHA-1 of each file, and remembered in the inventory cache.
#include <string_view>
#include <vector>

#include "content/local_mod.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

inline constexpr std::size_t kHashesPerRequest = 100;

// Every record with its `sha1`; `project_id` and `version_id` from Modrinth
// where it knows the file. The list is stored in the inventory cache first.
Result<std::vector<LocalMod>> installed_by_sha1(state::AppState& state, std::string_view instance_id,
                                                std::string_view kind);

}  // namespace quendari::content
