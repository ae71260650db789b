#pragma once
// The quads of a block model: each element's faces placed in the element
// box, turned by the element's and the block state's rotations, with their
// texture slots, uvs, culling direction and shade.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "schematics/model_context.hpp"

namespace quendari::schematics {

inline constexpr std::size_t kMaxFacesPerState = 1'536;

struct ModelFace {
  bool has_cullface = false;
  std::uint8_t cull_direction = 0;
  std::array<std::array<float, 3>, 4> corners{};  // block units, 0..1
  std::array<std::array<float, 2>, 4> uvs{};      // tile units, 0..1
  std::uint32_t texture_slot = 0;
  float shade = 1.0f;
  bool tinted = false;
};

// One entry of a blockstate file: which model, turned how.
struct ModelReference {
  std::string model;
  float x = 0;
  float y = 0;
  int y_steps = 0;  // quarter turns about y, 0..3
  bool uvlock = false;
};

Result<ModelReference> read_model_reference(const nlohmann::json& reference);

// A point in model units turned about (8, 8, 8) by -x degrees about the x
// axis, then by -y degrees about the y axis.
std::array<float, 3> rotate_for_block_state(std::array<float, 3> point, float x, float y);

// The direction a face of direction `direction` looks to after the rotation.
std::uint8_t rotated_direction(std::uint8_t direction, float x, float y);

// Appends the faces of the model's elements; `opaque_full` becomes true when
// an unrotated full cube gave six faces of opaque textures.
Status append_element_faces(ModelContext& context, const ResolvedModel& model, const ModelReference& reference,
                            std::vector<ModelFace>& faces, bool& opaque_full);

}  // namespace quendari::schematics
