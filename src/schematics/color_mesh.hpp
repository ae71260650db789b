#pragma once
// The simple 3D preview: every non-empty block a coloured cube with hidden
// faces removed, as "xyz-rgba16" vertices (16 bytes each, six per face).
#include <string>

#include "core/result.hpp"
#include "schematics/schematic_reader.hpp"

namespace quendari::schematics {

inline constexpr std::size_t kColorVertexBytes = 16;

// The vertex bytes, under the thread's face limit.
Result<std::string> color_mesh_bytes(const ParsedSchematic& parsed);

// Their base64 text: the mesh builder given to load_schematic.
Result<std::string> build_color_mesh(const ParsedSchematic& parsed);

}  // namespace quendari::schematics
