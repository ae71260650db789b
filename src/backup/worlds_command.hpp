#pragma once
// backup_worlds: every world of every instance that a backup can take.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::backup {

// Looked at per instance: the first entries of "saves" only.
inline constexpr std::size_t kBackupWorldsPerInstance = 500;

Result<nlohmann::ordered_json> backup_worlds(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::backup
