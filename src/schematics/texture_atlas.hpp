#pragma once
// The textures a precise preview uses, each loaded once, and the one atlas
// they are packed into.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "schematics/model_context.hpp"

namespace quendari::schematics {

inline constexpr std::size_t kMaxAtlasTextures = 1'024;

// The atlas slot of a texture name, loading the texture on first use.
Result<std::uint32_t> atlas_texture_slot(ModelContext& context, std::string_view name);

// The slot of the magenta and grey checker drawn where a texture failed.
std::uint32_t missing_texture_slot(ModelContext& context);

struct TextureAtlas {
  std::string data_url;
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
};

TextureAtlas atlas_layout(std::size_t textures);

// Packs every texture (the missing one when none was used) into one PNG.
Result<TextureAtlas> build_texture_atlas(ModelContext& context);

}  // namespace quendari::schematics
