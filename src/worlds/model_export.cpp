/*
 * Writes a box of blocks as an OBJ surface with one flat material per palette entry, plus a
 * readme. export_world_obj walks the box layer by layer and passes each face that borders air or
 * the edge of the box to FaceWriter, which streams it to the file. Faces don't share vertices, so
 * a running count is enough to number them and no earlier face has to be remembered. Cancellation
 * is checked and progress reported once per layer, and a failed write ends the export.
 */
#include "worlds/model_export.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formats/buffered_file_writer.hpp"
#include "state/jobs.hpp"
#include "worlds/block_colors.hpp"
#include "worlds/cancellation.hpp"

namespace quendari::worlds {
namespace {

using formats::BufferedFileWriter;

// The name after mtllib must agree with kModelMtlFile, or importers won't find the materials.
constexpr std::string_view kObjHeader = "# Quendari voxel surface model; one block = one unit\nmtllib world.mtl\no World\n";

constexpr std::string_view kReadme =
    "Quendari OBJ/MTL 体素表面模型\n"
    "将 world.obj 和 world.mtl 放在同一文件夹中导入建模软件。\n"
    "每格方块为 1 个模型单位，原点在所选范围的最小坐标。\n"
    "仅导出可见方块表面及近似纯色材质；不包含原版或模组材质贴图，楼梯、植物、流体等按方块轮廓显示。\n"
    "不包含玩家、活动实体或背包。\n";

struct Face {
  std::array<int, 3> neighbour;
  std::array<std::array<int, 3>, 4> corners;  // counter-clockwise seen from outside
};

// In the order the faces of a block are tried: -x, +x, -y, +y, -z, +z.
constexpr std::array<Face, 6> kFaces{{
    {{-1, 0, 0}, {{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}}},
    {{1, 0, 0}, {{{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}}},
    {{0, -1, 0}, {{{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}}}},
    {{0, 1, 0}, {{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}}},
    {{0, 0, -1}, {{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}}},
    {{0, 0, 1}, {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}}},
}};

// One colour channel as the material writes it: byte / 255 as a 32-bit
// float, four decimals.
std::string channel(std::uint32_t color, int shift) {
  // A byte of 128 gives 128 / 255 = 0.50196, written as 0.5020.
  const float value = static_cast<float>((color >> shift) & 0xFF) / 255.0f;
  return fmt::format("{:.4f}", value);
}

Status write_materials(BufferedFileWriter& mtl, const std::vector<std::string>& palette) {
  // Air entries get a material too, which keeps the number in block_N equal to the palette index
  // that FaceWriter writes after usemtl.
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::uint32_t color = block_map_color(palette[i]);
    Q_TRY(mtl.write(fmt::format("# {}\nnewmtl block_{}\nKd {} {} {}\nKa 0.1 0.1 0.1\nd 1\nillum 1\n\n", palette[i], i,
                                channel(color, 0), channel(color, 8), channel(color, 16))));
  }
  return ok();
}

// Holds the running state of one OBJ file: the material in force and the vertices written so far.
// Nothing else may add vertices to that file meanwhile, or the face numbers would point at the
// wrong ones.
class FaceWriter {
 public:
  FaceWriter(BufferedFileWriter& obj, std::uint64_t limit) : obj_(obj), limit_(limit) {}

  Status face(std::uint32_t material, std::uint64_t x, std::uint64_t y, std::uint64_t z, const Face& face) {
    // Counting comes first, so exactly limit_ faces are allowed: with a limit of 2, the third call
    // fails before it writes anything.
    if (++faces_ > limit_) return fail(kModelTooManyFaces);
    // usemtl applies until the next one, so it is written only on a change. The flag is needed for
    // the first face, whose material may be 0, the initial value of material_.
    if (!have_material_ || material != material_) {
      Q_TRY(obj_.write("usemtl block_"));
      Q_TRY(obj_.write_decimal(material));
      Q_TRY(obj_.write("\n"));
      material_ = material;
      have_material_ = true;
    }
    // One face is five short lines: built in a reused buffer, written once.
    text_.clear();
    auto put = [&](std::string_view s) { text_.append(s); };
    auto number = [&](std::uint64_t v) {
      // The largest 64-bit value has 20 digits, so to_chars can't run out of room.
      char digits[20];
      text_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    };
    for (const auto& corner : face.corners) {
      put("v ");
      number(x + static_cast<std::uint64_t>(corner[0]));
      put(" ");
      number(y + static_cast<std::uint64_t>(corner[1]));
      put(" ");
      number(z + static_cast<std::uint64_t>(corner[2]));
      put("\n");
    }
    put("f");
    for (std::uint64_t k = 1; k <= 4; ++k) {
      put(" ");
      // OBJ numbers vertices from 1: the first face is "f 1 2 3 4", the second "f 5 6 7 8".
      number(vertices_ + k);
    }
    put("\n");
    vertices_ += 4;
    return obj_.write(text_);
  }

 private:
  BufferedFileWriter& obj_;
  std::uint64_t limit_;
  std::uint64_t faces_ = 0;
  std::uint64_t vertices_ = 0;
  std::uint32_t material_ = 0;
  bool have_material_ = false;
  std::string text_;
};

}  // namespace

Status export_world_obj(const SelectionBlocks& blocks, const std::filesystem::path& dir,
                        const runtime::CancelFlag& cancel, ExportProgress& progress, std::uint64_t face_limit) {
  auto obj = BufferedFileWriter::create(dir / kModelObjFile);
  if (!obj) return fail(std::move(obj.error()));
  auto mtl = BufferedFileWriter::create(dir / kModelMtlFile);
  if (!mtl) return fail(std::move(mtl.error()));
  Q_TRY(obj->write(kObjHeader));
  Q_TRY(write_materials(*mtl, blocks.palette));

  std::vector<char> air(blocks.palette.size());
  // Worked out once per palette entry, so the loops below test a byte instead of a block name for
  // every neighbour.
  for (std::size_t i = 0; i < air.size(); ++i) air[i] = is_air_block(blocks.palette[i]) ? 1 : 0;
  const std::uint64_t width = blocks.width;
  const std::uint64_t height = blocks.height;
  const std::uint64_t length = blocks.length;
  // Outside the box counts as air: its faces show.
  auto open = [&](std::uint64_t x, std::uint64_t y, std::uint64_t z, const Face& face) {
    // A step of -1 becomes the largest 64-bit value: from x=1 the sum wraps to 0, and from x=0 it
    // stays huge and fails the bounds check.
    const std::uint64_t nx = x + static_cast<std::uint64_t>(face.neighbour[0]);
    const std::uint64_t ny = y + static_cast<std::uint64_t>(face.neighbour[1]);
    const std::uint64_t nz = z + static_cast<std::uint64_t>(face.neighbour[2]);
    if (nx >= width || ny >= height || nz >= length) return true;  // also wraps below 0
    return air[blocks.blocks[(ny * length + nz) * width + nx]] != 0;
  };

  FaceWriter faces(*obj, face_limit);
  for (std::uint64_t y = 0; y < height; ++y) {
    Q_TRY(ensure_not_cancelled(cancel));
    for (std::uint64_t z = 0; z < length; ++z) {
      for (std::uint64_t x = 0; x < width; ++x) {
        const std::uint32_t material = blocks.blocks[(y * length + z) * width + x];
        if (air[material]) continue;
        for (const auto& face : kFaces) {
          // Any non-air neighbour hides the face, whatever its block: a lone block gives six
          // faces, two touching ones ten.
          if (open(x, y, z, face)) Q_TRY(faces.face(material, x, y, z, face));
        }
      }
    }
    // Reports y + 1 because this layer is finished, so the last report reads height of height.
    state::emit_job_progress(progress.app, progress.job_id, kExportStepLabel, y + 1, height, false, std::nullopt);
  }
  // Flushing here lets an error in writing the last buffered bytes fail the export. The readme
  // follows only when both model files got through.
  Q_TRY(obj->flush());
  Q_TRY(mtl->flush());
  auto readme = BufferedFileWriter::create(dir / kModelReadmeFile);
  if (!readme) return fail(std::move(readme.error()));
  Q_TRY(readme->write(kReadme));
  return readme->flush();
}

}  // namespace quendari::worlds
