/*
 * Turns every palette string after slot 0 into a list of textured faces, keeping model index and
 * palette slot equal. For each state the model references are resolved one after another and their
 * faces gathered into one model; an error on that path yields a textured cube instead. The context
 * is shared by the whole build, so texture slots, the fallback count and the bytes read add up
 * across states. Only too many faces or an exceeded read budget fail the build as a whole.
 */
#include "schematics/block_models.hpp"

#include "schematics/block_faces.hpp"
#include "schematics/block_state_selection.hpp"
#include "schematics/model_resolution.hpp"
#include "schematics/resource_names.hpp"
#include "schematics/texture_atlas.hpp"

namespace quendari::schematics {

namespace {

// A state can have several references, whose faces all go into one model. An error in any of them
// drops the faces gathered so far, so a state is drawn completely or as a cube.
Result<BlockModel> state_model(ModelContext& context, const BlockState& state) {
  auto references = model_references(context, state);
  if (!references) return fail(std::move(references.error()));
  BlockModel model{{}, state.name, false};
  for (const auto& json_reference : *references) {
    auto reference = read_model_reference(json_reference);
    if (!reference) return fail(std::move(reference.error()));
    std::vector<std::string> chain;
    auto resolved = resolve_block_model(context, reference->model, chain);
    if (!resolved) return fail(std::move(resolved.error()));
    if (auto added = append_element_faces(context, *resolved, *reference, model.faces, model.opaque_full); !added) {
      return fail(std::move(added.error()));
    }
  }
  if (model.faces.empty()) return fail("该方块没有可静态预览的模型");
  return model;
}

// A unit cube with the block's own texture, or the missing one.
BlockModel fallback_cube(ModelContext& context, const std::string& name) {
  const auto [space, path] = split_resource_name(name);
  // The texture is looked up by block name: minecraft:chest asks for minecraft:block/chest.
  auto slot = atlas_texture_slot(context, std::string(space) + ":block/" + std::string(path));
  const std::uint32_t texture = slot ? *slot : missing_texture_slot(context);
  BlockModel model{{}, name, context.textures[texture].opaque};
  for (std::uint8_t d = 0; d < 6; ++d) {
    ModelFace face;
    face.has_cullface = true;
    face.cull_direction = d;
    for (std::size_t k = 0; k < 4; ++k) face.corners[k] = kUnitFaceCorners[d][k];
    // Corner 0 of a side face is at its bottom, and v grows downwards, so it gets v = 1.
    face.uvs = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    face.texture_slot = texture;
    face.shade = kFaceShade[d];
    model.faces.push_back(face);
  }
  return model;
}

}  // namespace

Result<BlockModels> build_block_models(ModelContext& context, const ParsedSchematic& parsed) {
  BlockModels out;
  // Slot 0 is filled without reading the palette, and the loop starts at 1 to keep the indices
  // aligned.
  out.models.push_back({{}, "minecraft:air", false});
  std::uint64_t total = 0;
  for (std::size_t slot = 1; slot < parsed.palette.size(); ++slot) {
    const BlockState state = parse_block_state(parsed.palette[slot]);
    auto model = state_model(context, state);
    if (!model) {
      ++context.fallbacks;
      model = fallback_cube(context, state.name);
    }
    total += model->faces.size();
    if (total > kMaxModelFaces) return fail("原理图方块模型过于复杂，请使用简易模型。");
    out.models.push_back(std::move(*model));
  }
  // state_model's read errors have become cubes by now, so an exceeded budget would go unnoticed
  // without this check.
  if (context.bytes_read > kResourceReadBudget) return fail(kReadBudgetExceeded);
  out.fallbacks = context.fallbacks;
  return out;
}

}  // namespace quendari::schematics
