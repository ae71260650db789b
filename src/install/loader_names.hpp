#pragma once
// Loader names as instances store them ("Fabric", "Quilt", "Forge",
// "NeoForge", "原版") and the mod-loader ids an instance accepts.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quendari::install {

// The display name of a loader key ("fabric" -> "Fabric"); "原版" for any other key.
std::string loader_display_name(std::string_view key);

// The loader a record (or any JSON value) names, by the libraries it mentions.
std::string detect_loader_from_libraries(const nlohmann::json& value);

// The mod-loader ids accepted by an instance whose `loader` text is `loader`
// (a display name or a key); empty for a plain game.
std::vector<std::string> accepted_mod_loaders(std::string_view loader);

// Whether a mod declaring `declared` loaders runs under one accepting `accepted`.
bool mod_loader_accepted(const std::vector<std::string>& declared, const std::vector<std::string>& accepted);

}  // namespace quendari::install
