#pragma once
// The four themes the launcher carries: ore, deep, moss, amethyst.
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quendari::themes {

// The embedded text they are read from.
extern const std::string_view kBuiltinThemesText;

// Read from the text on each use; empty should it not parse.
std::vector<nlohmann::json> builtin_themes();

}  // namespace quendari::themes
