#pragma once
// The game version behind a version identifier: loaders and modpacks name
// their versions freely ("fabric-loader-0.15.11-1.20.1"), while mods and the
// catalogue need the game's own ("1.20.1").
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quendari::install {

// Whether the whole text is a game version: 1.20.1, 1.20.5-rc1, 25.1, 24w14a, b1.7.3…
bool is_minecraft_version_id(std::string_view text);

// The first game version a record names: its version keys, the game patch,
// the "--fml.mcVersion" argument, then the libraries that carry it.
std::optional<std::string> extract_game_version(const nlohmann::json& record);

}  // namespace quendari::install
