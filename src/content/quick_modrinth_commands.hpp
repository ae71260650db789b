#pragma once
// The short path to Modrinth: search by a word, install one project in one
// call (no job, no progress, no dependencies).
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

inline constexpr std::uint32_t kQuickSearchLimit = 12;

// `modrinth_search` {query, kind}: Modrinth's answer unchanged.
Result<nlohmann::ordered_json> modrinth_search_command(state::AppContext& ctx, const nlohmann::json& args);
// `modrinth_install` {id, kind, query, project?}: the success text.
Result<nlohmann::ordered_json> modrinth_install_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::content
