#pragma once
// The only hosts modpack files and linked modpacks may come from: https,
// whole host names compared exactly, no sub-domains.
#include <array>
#include <string_view>

namespace quendari::net {

inline constexpr std::array<std::string_view, 9> TRUSTED_PACK_HOSTS = {
    "cdn.modrinth.com",
    "github.com",
    "raw.githubusercontent.com",
    "objects.githubusercontent.com",
    "release-assets.githubusercontent.com",
    "gitlab.com",
    "edge.forgecdn.net",
    "mediafilez.forgecdn.net",
    "media.forgecdn.net",
};

}  // namespace quendari::net
