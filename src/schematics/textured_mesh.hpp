#pragma once
// The precise 3D preview: every block drawn with the game's models and
// textures, as "xyz-uv-rgba24" vertices (24 bytes each, six per face) over
// one texture atlas.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "schematics/preview_limits.hpp"
#include "schematics/schematic_reader.hpp"

namespace quendari::schematics {

inline constexpr std::size_t kTexturedVertexBytes = 24;

struct TexturedMesh {
  std::string mesh_base64;
  std::string texture_data_url;
  std::string warning;
  std::uint64_t faces = 0;
};

// Where the game's resources are looked up: enabled packs (last listed
// first), the core jar, then the mod jars.
Result<std::vector<std::filesystem::path>> resource_sources(const std::filesystem::path& game_dir,
                                                            const std::filesystem::path& core_jar);

Result<TexturedMesh> build_textured_mesh(const PreviewLimits& limits, const ParsedSchematic& parsed,
                                         std::vector<std::filesystem::path> sources);

}  // namespace quendari::schematics
