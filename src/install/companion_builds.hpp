#pragma once
// The companion mod builds the launcher carries, one per game version. They
// are build inputs (CMake cache variables with a pinned SHA-256); a version
// whose build was not given has none, and deployment says so.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quendari::install {

struct CompanionBuild {
  std::string_view bytes;
  std::string_view sha256;  // lower-case hexadecimal
};

// The build for exactly this game version text, when one is embedded.
std::optional<CompanionBuild> companion_build(std::string_view game_version);

// Test seam: replaces the embedded builds (game version -> jar bytes) until
// called again with an empty map, which restores them.
void set_companion_builds_for_test(std::map<std::string, std::string> builds);

}  // namespace quendari::install
