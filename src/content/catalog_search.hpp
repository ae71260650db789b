#pragma once
// The catalogue page's search: Modrinth's answer for a filter, narrowed to
// what the chosen instance can use, with its installed content of the kind.
#include <nlohmann/json_fwd.hpp>

#include "content/catalog_filter.hpp"
#include "content/compatibility_cache.hpp"
#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

inline constexpr std::size_t kCatalogChecksInFlight = 4;

// The search answer (keys in ascending order at every level), or a message.
// Does not test whether the launcher is online.
Result<nlohmann::json> search_catalog(state::AppState& state, const Filter& filter,
                                      CompatibilityCache& cache = process_compatibility_cache());

// Command `mod_catalog_search` {filter}: offline refused first.
Result<nlohmann::ordered_json> mod_catalog_search_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::content
