#pragma once
// The game's versions as the interface lists them: the official manifest's
// entries with a safe identifier, each given a display group.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::install {

inline constexpr std::string_view VERSION_MANIFEST_URL =
    "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";

// Manifest members examined; later ones are not looked at.
inline constexpr std::size_t VERSION_CATALOG_CAP = 3000;
inline constexpr int VERSION_CATALOG_SCHEMA = 2;

// The April-fools releases, matched exactly and with case.
inline constexpr std::array<std::string_view, 11> APRIL_VERSION_IDS = {
    "26w14a", "25w14craftmine", "24w14potato", "23w13a_or_b", "22w13oneblockatatime", "22w13oneBlockAtATime",
    "20w14infinite", "3D Shareware v1.34", "1.RV-Pre1", "15w14a", "2.0",
};

// One catalogue entry {group, id, release_time, type} for a manifest member,
// or nothing when its id is missing, not text or unsafe.
std::optional<nlohmann::json> classify_version(const nlohmann::json& member);

// The catalogue {fetched, latest, latest_snapshot, schema, versions}, or
// "版本目录无效" when the manifest has no list of versions.
Result<nlohmann::json> build_version_catalog(const nlohmann::json& manifest, std::uint64_t fetched);

}  // namespace quendari::install
