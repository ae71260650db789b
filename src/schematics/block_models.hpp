#pragma once
// One block model per palette slot of a schematic, from the game's files; a
// state that cannot be drawn becomes a plain cube and is counted.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "schematics/element_faces.hpp"
#include "schematics/model_context.hpp"
#include "schematics/schematic_reader.hpp"

namespace quendari::schematics {

inline constexpr std::uint64_t kMaxModelFaces = 65'536;

struct BlockModel {
  std::vector<ModelFace> faces;
  std::string name;  // namespaced, without properties
  bool opaque_full = false;
};

struct BlockModels {
  std::vector<BlockModel> models;  // slot order; slot 0 is air
  std::uint64_t fallbacks = 0;     // states drawn as cubes and faces without their texture
};

Result<BlockModels> build_block_models(ModelContext& context, const ParsedSchematic& parsed);

}  // namespace quendari::schematics
