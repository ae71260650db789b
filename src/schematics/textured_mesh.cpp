/*
 * Turns a parsed schematic into a triangle list with texture coordinates, and finds the places its
 * models and textures are read from. resource_sources builds the ordered list of packs and jars,
 * which build_textured_mesh takes over into a ModelContext that lives for one build. Block models
 * are built first, then the atlas is packed from the textures the context holds by then, and last
 * the cells are walked to emit the faces no neighbour hides. That order matters, because a face
 * stores just a slot number, and its place in the image depends on the final grid.
 */
#include "schematics/textured_mesh.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "schematics/block_faces.hpp"
#include "schematics/block_models.hpp"
#include "schematics/preview_inputs.hpp"
#include "schematics/texture_atlas.hpp"
#include "state/file_safety.hpp"

namespace quendari::schematics {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPackEntries = 8;
constexpr std::size_t kMaxModJars = 64;
constexpr std::uint64_t kMaxOptionsBytes = 1'048'576;

// The enabled packs that exist, last listed first; nothing when the options
// cannot be read.
Result<std::vector<fs::path>> resource_packs(const fs::path& game_dir) {
  std::vector<fs::path> packs;
  auto options = state::guarded_path_check(game_dir, "options.txt");
  // A refused path is an error for the caller; the later failures just mean no packs.
  if (!options) return fail(std::move(options.error()));
  struct stat info {};
  // Checked before reading, so a FIFO or an oversized file is not opened.
  if (::stat(options->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxOptionsBytes) {
    return packs;
  }
  auto text = read_text_file(*options);
  if (!text) return packs;
  auto line = resource_pack_entries(*text);
  if (!line) return packs;
  auto list = nlohmann::json::parse(*line, nullptr, false);
  // A parse failure gives a discarded value, which is not an array either.
  if (!list.is_array()) return packs;
  for (const auto& entry : list) {
    // One entry of another type drops the whole list; get_ref below would throw on it.
    if (!entry.is_string()) return packs;
  }
  // The cap counts listed entries, before unusable ones are skipped: of 10 entries, indices 9 down
  // to 2 are looked at.
  const std::size_t first = list.size() > kMaxPackEntries ? list.size() - kMaxPackEntries : 0;
  for (std::size_t i = list.size(); i-- > first;) {
    const std::string& entry = list[i].get_ref<const std::string&>();
    if (!entry.starts_with("file/")) continue;
    auto pack = state::guarded_path_check(game_dir, "resourcepacks/" + entry.substr(5));
    std::error_code ec;
    if (pack && fs::exists(*pack, ec)) packs.push_back(std::move(*pack));
  }
  return packs;
}

std::vector<fs::path> mod_jars(const fs::path& game_dir) {
  std::vector<fs::path> jars;
  auto mods = state::guarded_path_check(game_dir, "mods");
  if (!mods) return jars;
  FolderListing listing(*mods);
  while (jars.size() < kMaxModJars) {
    auto jar = next_jar_file(listing);
    if (!jar) break;
    jars.push_back(std::move(*jar));
  }
  // Sorted so that the lookup order among mods does not depend on the folder listing.
  std::sort(jars.begin(), jars.end());
  return jars;
}

// Factors for the face's colour channels; the default of 1 leaves them as they are.
struct Tint {
  float r = 1, g = 1, b = 1;
};

// Picks the tint by model name. Water is tested before grass, and a tinted face that matches
// neither gets the leaf green.
Tint tint_of(const ModelFace& face, const std::string& name) {
  if (!face.tinted) return {};
  if (name.find("water") != std::string::npos) return {0.25f, 0.46f, 0.9f};
  if (name.find("grass") != std::string::npos) return {0.57f, 0.74f, 0.35f};
  return {0.47f, 0.67f, 0.29f};
}

// Whether a face toward a neighbour is hidden by it.
bool culled(const ModelFace& face, const BlockModel& model, const std::array<Neighbour, 6>& neighbours,
            const ParsedSchematic& parsed, const BlockModels& models) {
  // At the schematic's edge there is no cell to look up, so the face stays.
  if (!face.has_cullface || !neighbours[face.cull_direction].inside) return false;
  const BlockModel& other = models.models[parsed.blocks[neighbours[face.cull_direction].index]];
  // Hiding is one-sided: stone hides the slab face against it, while the slab leaves the stone's
  // face visible. Glass hides its own kind, so a pane of two blocks shows no inner walls.
  return other.opaque_full || (other.name == model.name && model.name.find("glass") != std::string::npos);
}

}  // namespace

Result<std::vector<fs::path>> resource_sources(const fs::path& game_dir, const fs::path& core_jar) {
  auto sources = resource_packs(game_dir);
  if (!sources) return sources;
  sources->push_back(core_jar);
  for (auto& jar : mod_jars(game_dir)) sources->push_back(std::move(jar));
  return sources;
}

Result<TexturedMesh> build_textured_mesh(const PreviewLimits& limits, const ParsedSchematic& parsed,
                                         std::vector<fs::path> sources) {
  // The loop below runs over `colors` and reads `blocks` at the same index, so the two must be
  // equally long.
  if (parsed.palette.empty() || parsed.blocks.size() != parsed.colors.size()) {
    return fail("原理图没有可读取的方块状态");
  }
  ModelContext context;
  context.sources = std::move(sources);
  auto models = build_block_models(context, parsed);
  if (!models) return fail(std::move(models.error()));
  auto atlas = build_texture_atlas(context);
  if (!atlas) return fail(std::move(atlas.error()));
  const float columns = static_cast<float>(atlas->columns), rows = static_cast<float>(atlas->rows);

  std::string bytes;
  // Most models show about as many faces as the cubes of the colour count.
  bytes.reserve(std::min(parsed.face_count, limits.max_faces) * 6 * kTexturedVertexBytes);
  std::uint64_t faces = 0;
  const std::uint64_t w = parsed.dims[0], h = parsed.dims[1], l = parsed.dims[2];
  for (std::uint64_t i = 0; i < parsed.colors.size(); ++i) {
    if (parsed.colors[i] == 0) continue;
    const BlockModel& model = models->models[parsed.blocks[i]];
    // Cells run along x, then z, then y. With w = 2 and l = 3, cell 7 is x = 1, z = 0, y = 1.
    const float x = static_cast<float>(i % w), z = static_cast<float>((i / w) % l), y = static_cast<float>(i / (w * l));
    const auto neighbours = neighbour_cells(i, w, h, l);
    for (const ModelFace& face : model.faces) {
      if (culled(face, model, neighbours, parsed, *models)) continue;
      // Counted before the test, so a mesh of exactly max_faces passes.
      if (++faces > limits.max_faces) {
        return fail(fmt::format("精确模型外露面超过 {} 个，请使用更小的原理图。", limits.max_faces));
      }
      const Tint tint = tint_of(face, model.name);
      const float base = face.shade * 255.0f;
      const char rgba[4] = {static_cast<char>(shaded_channel(tint.r, base)), static_cast<char>(shaded_channel(tint.g, base)),
                            static_cast<char>(shaded_channel(tint.b, base)), static_cast<char>(255)};
      // Slot 4 in a grid of 3 columns is column 1, row 1, matching the order build_texture_atlas
      // fills.
      const float column = static_cast<float>(face.texture_slot % atlas->columns);
      const float row = static_cast<float>(face.texture_slot / atlas->columns);
      for (int k : kFaceTriangles) {
        const auto& corner = face.corners[static_cast<std::size_t>(k)];
        const auto& uv = face.uvs[static_cast<std::size_t>(k)];
        append_f32(bytes, x + corner[0]);
        append_f32(bytes, y + corner[1]);
        append_f32(bytes, z + corner[2]);
        // Clamped to the tile first, or a coordinate outside 0 to 1 would show the neighbouring
        // texture. A u of 0.5 in column 1 of 3 gives 1.5 / 3 = 0.5.
        append_f32(bytes, (std::min(1.0f, std::max(0.0f, uv[0])) + column) / columns);
        append_f32(bytes, (std::min(1.0f, std::max(0.0f, uv[1])) + row) / rows);
        // Five floats and these four bytes make up kTexturedVertexBytes. The length is given
        // because a channel may be 0.
        bytes.append(rgba, 4);
      }
    }
  }
  TexturedMesh mesh;
  mesh.mesh_base64 = base64_encode(bytes);
  mesh.texture_data_url = std::move(atlas->data_url);
  mesh.faces = faces;
  mesh.warning = models->fallbacks == 0
                     ? "使用本机游戏模型和材质；动画与生物群系颜色为静态近似。"
                     : fmt::format("使用本机游戏模型和材质；{} 处模型或材质使用兼容外观。动态渲染器、动画与生物群系颜色为静态近似。",
                                   models->fallbacks);
  return mesh;
}

}  // namespace quendari::schematics
