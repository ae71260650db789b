#pragma once
// What a mod jar says about itself: identifiers, display names and version,
// read from the metadata files of the common loaders.
#include <cstddef>
#include <string_view>

#include "content/local_mod.hpp"

namespace quendari::content {

// Identifiers and names kept per jar; what a jar declares beyond is ignored.
inline constexpr std::size_t kMaxModsPerJar = 64;

enum class MetadataKind { fabric, quilt, legacy };

// The metadata entries the scan reads, in reading order.
struct MetadataEntry {
  std::string_view name;
  MetadataKind kind;
};
inline constexpr MetadataEntry kJsonMetadataEntries[] = {
    {"fabric.mod.json", MetadataKind::fabric},
    {"quilt.mod.json", MetadataKind::quilt},
    {"mcmod.info", MetadataKind::legacy},
};
inline constexpr std::string_view kTomlMetadataEntries[] = {"META-INF/mods.toml", "META-INF/neoforge.mods.toml"};

// Adds the identifiers and names of a JSON metadata text to `mod`; its version,
// when it has one, replaces the record's. Text that is not JSON adds nothing.
void add_json_metadata(MetadataKind kind, std::string_view text, LocalMod& mod);

// Adds every "modId" line as an identifier and every "displayName" line as a
// name, line by line without a TOML parser (table headers are not looked at).
void add_toml_metadata(std::string_view text, LocalMod& mod);

}  // namespace quendari::content
