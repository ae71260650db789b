#pragma once
// Tests on game version names that decide which video options a version knows.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quendari::content {

// The minor number of a "1.x" release name: 1.20.1 → 20, 1.21-pre1 → 21.
std::optional<std::uint32_t> release_minor_version(std::string_view version);

// Year-numbered versions (26.1 and later): the part before the first "." is above 25.
bool is_year_numbered_version(std::string_view version);

// Whether the version has the simulation-distance option: releases from 1.18,
// year-numbered versions, and snapshots from 21w37.
bool supports_simulation_distance(std::string_view version);

}  // namespace quendari::content

namespace quendari::content {

// Unsigned 32-bit decimal with an optional leading "+"; nothing for empty text,
// other characters or overflow.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

// The second dot-separated field of a "1.x" name, not cut at "-": 1.15.2 → 15,
// 1.16 → 16, 1.16-pre1 and 26.1 → nothing.
std::optional<std::uint32_t> dotted_minor_version(std::string_view version);

// Weekly snapshots from 2022 on: two digits reading 22 or more, then "w".
bool is_snapshot_from_2022(std::string_view version);

}  // namespace quendari::content
