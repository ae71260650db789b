/*
 * Loads named PNG textures into a ModelContext and packs them into one grid image. Each texture
 * takes the next index in `context.textures` as its slot, and `texture_slots` maps its name back
 * to that slot, so a repeated request costs just a lookup. build_texture_atlas draws the slots as
 * equal square tiles, row by row, so the slot number and the column count are enough to find a
 * tile. It has to run after the last texture is added, since a later slot would have no tile.
 */
#include "schematics/texture_atlas.hpp"

#include <algorithm>

#include "content/preview_images.hpp"
#include "core/base64.hpp"
#include "schematics/resource_names.hpp"

namespace quendari::schematics {

namespace {

constexpr std::uint64_t kTextureCap = 2'097'152;
constexpr std::uint32_t kTextureMaxSide = 2'048;
constexpr std::uint64_t kTextureMaxPixels = 4'194'304;
constexpr std::uint64_t kAtlasMaxSide = 2'048;
constexpr std::size_t kAtlasMaxPng = 4'194'304;
constexpr const char* kMissingName = "__missing";

bool all_opaque(const std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    if (rgba[i] != 255) return false;
  }
  return true;
}

// The slot is the size before the push, so it indexes the new element. Callers look the name up
// first, because emplace would keep an older entry.
std::uint32_t add_texture(ModelContext& context, std::string name, AtlasTexture texture) {
  const auto slot = static_cast<std::uint32_t>(context.textures.size());
  context.textures.push_back(std::move(texture));
  context.texture_slots.emplace(std::move(name), slot);
  return slot;
}

}  // namespace

Result<std::uint32_t> atlas_texture_slot(ModelContext& context, std::string_view name) {
  // Looked up before the count check, so a known texture is still answered when the context is
  // full.
  if (auto known = context.texture_slots.find(std::string(name)); known != context.texture_slots.end()) {
    return known->second;
  }
  if (context.textures.size() >= kMaxAtlasTextures) return fail("材质种类超过 1024 张，请缩小原理图范围。");
  auto path = check_resource_name(name, "textures", "png");
  if (!path) return fail(std::move(path.error()));
  auto bytes = read_game_resource(context, *path, kTextureCap);
  if (!bytes) return fail(std::move(bytes.error()));
  auto image = content::validate_preview_png(*bytes, kTextureMaxSide, kTextureMaxPixels);
  if (!image) return fail(std::move(image.error()));
  // An animation strip: frames stacked downwards; the first stands for all.
  if (image->height > image->width && image->height % image->width == 0) {
    // Rows run from the top, so cutting the vector keeps the top frame: 16 x 64 becomes 16 x 16,
    // or 1024 bytes.
    image->rgba.resize(std::size_t{image->width} * image->width * 4);
    image->height = image->width;
  }
  auto shrunk = content::shrink_preview_image(image->width, image->height, image->rgba);
  // Judged after the crop and the shrink, so alpha in later frames does not count.
  const bool opaque = all_opaque(shrunk.rgba);
  return add_texture(context, std::string(name), {std::move(shrunk.rgba), shrunk.width, shrunk.height, opaque});
}

std::uint32_t missing_texture_slot(ModelContext& context) {
  if (auto known = context.texture_slots.find(kMissingName); known != context.texture_slots.end()) return known->second;
  AtlasTexture checker{std::vector<std::uint8_t>(16 * 16 * 4), 16, 16, true};
  for (std::size_t r = 0; r < 16; ++r) {
    for (std::size_t c = 0; c < 16; ++c) {
      // Quarters of 8 x 8 pixels: (0, 0) and (8, 8) are magenta, (0, 8) and (8, 0) grey.
      const bool magenta = (r / 8) % 2 == (c / 8) % 2;
      const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(magenta ? 200 : 50), static_cast<std::uint8_t>(magenta ? 40 : 45),
                                     static_cast<std::uint8_t>(magenta ? 200 : 55), 255};
      std::copy(pixel, pixel + 4, checker.pixels.begin() + static_cast<std::ptrdiff_t>((r * 16 + c) * 4));
    }
  }
  return add_texture(context, kMissingName, std::move(checker));
}

TextureAtlas atlas_layout(std::size_t textures) {
  // The smallest square that holds every slot, less its unused rows: 5 textures give 3 columns and
  // (5 + 2) / 3 = 2 rows.
  std::uint64_t columns = 1;
  while (columns * columns < textures) ++columns;
  return {{}, columns, (textures + columns - 1) / columns};
}

Result<TextureAtlas> build_texture_atlas(ModelContext& context) {
  // With no slot at all the grid would have 0 rows and the image no height.
  if (context.textures.empty()) missing_texture_slot(context);
  std::uint64_t tile = 16;
  for (const auto& texture : context.textures) tile = std::max<std::uint64_t>({tile, texture.width, texture.height});
  // Tiles are 16 to 64 pixels wide: a largest side of 32 gives 32, one of 128 gives 64.
  tile = std::min<std::uint64_t>(tile, 64);
  TextureAtlas atlas = atlas_layout(context.textures.size());
  const std::uint64_t width = tile * atlas.columns, height = tile * atlas.rows;
  // 1024 slots of 64 pixels make 32 x 32 tiles, exactly 2048. Checked before the pixels are
  // allocated.
  if (width > kAtlasMaxSide || height > kAtlasMaxSide) return fail("材质图集超过 2048 像素上限");
  std::vector<std::uint8_t> rgba(width * height * 4, 0);
  for (std::size_t slot = 0; slot < context.textures.size(); ++slot) {
    const AtlasTexture& texture = context.textures[slot];
    const std::uint64_t left = (slot % atlas.columns) * tile, top = (slot / atlas.columns) * tile;
    for (std::uint64_t y = 0; y < tile; ++y) {
      for (std::uint64_t x = 0; x < tile; ++x) {
        // Nearest-pixel scaling: a 16 pixel texture in a 64 pixel tile reads 63 * 16 / 64 = 15 for
        // x = 63. As x stays below tile, sx stays below the width.
        const std::uint64_t sx = x * texture.width / tile, sy = y * texture.height / tile;
        const auto* from = &texture.pixels[(sy * texture.width + sx) * 4];
        std::copy(from, from + 4, rgba.begin() + static_cast<std::ptrdiff_t>(((top + y) * width + left + x) * 4));
      }
    }
  }
  auto png = content::encode_preview_png(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgba);
  if (!png) return fail(std::move(png.error()));
  if (png->size() > kAtlasMaxPng) return fail("材质图集压缩后超过 4 MB");
  atlas.data_url = "data:image/png;base64," + base64_encode(*png);
  return atlas;
}

}  // namespace quendari::schematics
