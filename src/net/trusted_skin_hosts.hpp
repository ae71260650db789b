#pragma once
// The only hosts skin lookups and the skin agent download may reach: https,
// whole host names, no sub-domains. Kept beside the download allow-list.
#include <array>
#include <string_view>

namespace quendari::net {

inline constexpr std::string_view SKIN_PROFILE_HOST = "api.mojang.com";            // character name to UUID
inline constexpr std::string_view SKIN_SESSION_HOST = "sessionserver.mojang.com";  // profile with textures
inline constexpr std::string_view SKIN_TEXTURE_HOST = "textures.minecraft.net";    // skin images
inline constexpr std::string_view AUTH_AGENT_HOST = "authlib-injector.yushi.moe";  // skin agent releases

inline constexpr std::array<std::string_view, 4> TRUSTED_SKIN_HOSTS = {
    SKIN_PROFILE_HOST, SKIN_SESSION_HOST, SKIN_TEXTURE_HOST, AUTH_AGENT_HOST};

}  // namespace quendari::net
