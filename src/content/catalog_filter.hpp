#pragma once
// The catalogue search's argument record and the values it accepts.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::content {

struct Filter {
  std::string kind = "mods";
  std::optional<std::string> instance_id;  // "" counts as none
  std::string query;                       // at most 120 characters, may be empty
  std::string category;                    // "" or one of kCatalogCategories
  std::string sort;                        // one of kCatalogSorts
  std::uint32_t offset = 0;                // at most kCatalogMaxOffset
};

inline constexpr std::size_t kCatalogMaxQueryChars = 120;
inline constexpr std::uint32_t kCatalogMaxOffset = 9900;
inline constexpr std::uint32_t kCatalogPageSize = 16;

inline constexpr std::array<std::string_view, 5> kCatalogSorts = {"relevance", "downloads", "follows", "newest",
                                                                  "updated"};
inline constexpr std::array<std::string_view, 28> kCatalogCategories = {
    "optimization", "adventure",  "decoration", "equipment", "library",        "magic",  "management",
    "technology",   "utility",    "worldgen",   "realistic", "semi-realistic", "cartoon", "fantasy",
    "vanilla-like", "potato",     "low",        "medium",    "high",           "screenshot", "pbr",
    "simplistic",   "themed",     "16x",        "32x",       "64x",            "128x",   "256x"};

// Reads the `filter` argument of `command` the way the command shell decodes a
// record: an unknown key, a missing required field or a value of the wrong
// type is refused with the shell's argument text.
Result<Filter> read_filter(const nlohmann::json& value, std::string_view command);

}  // namespace quendari::content
