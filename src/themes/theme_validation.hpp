#pragma once
// A theme: eight colours, a corner radius and optional page backgrounds, held
// as a JSON object (keys in byte order). Every theme, from the page, the
// library file or the assistant, passes through validate_theme, which checks
// it and answers the normalised form, the only form ever stored.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::themes {

Result<nlohmann::json> validate_theme(const nlohmann::json& theme);
Result<nlohmann::json> validate_backgrounds(const nlohmann::json& backgrounds);

// Of a "#RRGGBB" colour, from 0 to 1.
double relative_luminance(std::string_view color);
// From 1 to 21; the order of the two colours does not matter.
double contrast_ratio(std::string_view a, std::string_view b);

// "bg-" and 64 hexadecimal digits.
bool is_valid_asset_id(std::string_view text);

}  // namespace quendari::themes
