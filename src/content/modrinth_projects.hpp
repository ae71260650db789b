#pragma once
// Finding a project on Modrinth and the version of it that fits an instance.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "net/http_client.hpp"

namespace quendari::content {

// The search answer (the whole object) for a query of 1 to 120 characters
// after trimming, projects of `kind` only, `limit` kept within 1 to 20.
Result<nlohmann::json> modrinth_search_projects(const net::Client& client, std::string_view query,
                                                std::string_view kind, std::uint32_t limit);

// The hit that best names the project. With a wanted project: the first hit
// matching it by slug, identifier or title (ASCII case ignored), or a project
// made of the wanted text alone. Without: the first hit whose slug or title
// equals the query ignoring case, else the first hit.
Result<nlohmann::json> modrinth_project_by_id(const nlohmann::json& hits, std::string_view query,
                                              const std::optional<std::string>& wanted);

// The version of the project to install for this game version and these
// loaders: the first listed that has a primary file or a single file, else
// the first. Resource packs with no version for the loaders are asked again
// without them.
Result<nlohmann::json> modrinth_project_versions(const net::Client& client, std::string_view project_id,
                                                 std::string_view game_version,
                                                 const std::vector<std::string>& loaders, std::string_view kind);

}  // namespace quendari::content
