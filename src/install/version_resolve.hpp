#pragma once
// A version record merged over its inheritance chain and its patches, as the
// installation and the launch use it.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "install/rule_platform.hpp"

namespace quendari::install {

// Parent levels followed through `inheritsFrom` (the asked version plus eight).
inline constexpr int kMaxInheritanceDepth = 8;
inline constexpr std::size_t kMaxVersionPatches = 64;

struct ResolvedVersion {
  nlohmann::json json;  // merged record; `id` is the asked identifier, no `patches`
  std::string jar;      // the version whose jar is the core jar
};

// Reads version `id` from the store at `root`, its ancestors and its patches.
Result<ResolvedVersion> resolve_version_json(const std::filesystem::path& root, std::string_view id,
                                             const RulePlatform& machine = host_rule_platform());

}  // namespace quendari::install
