/*
 * Builds the coloured cube mesh by walking the colour array cell by cell. color_mesh_bytes tests
 * the stored face_count against the limit before it allocates, then writes two triangles for each
 * face that borders an empty cell or the edge of the volume. build_color_mesh passes an error
 * through or encodes the bytes.
 */
#include "schematics/color_mesh.hpp"

#include <fmt/format.h>

#include "core/base64.hpp"
#include "schematics/block_faces.hpp"
#include "schematics/preview_limits.hpp"

namespace quendari::schematics {

Result<std::string> color_mesh_bytes(const ParsedSchematic& parsed) {
  const std::uint64_t max_faces = current_preview_limits().max_faces;
  if (parsed.face_count > max_faces) {
    return fail(fmt::format("原理图可见面超过 {} 个，为避免卡顿不生成 3D 模型；文件仍可管理。", max_faces));
  }
  std::string bytes;
  bytes.reserve(parsed.face_count * 6 * kColorVertexBytes);
  const std::uint64_t w = parsed.dims[0], h = parsed.dims[1], l = parsed.dims[2];
  for (std::uint64_t i = 0; i < parsed.colors.size(); ++i) {
    const std::uint32_t color = parsed.colors[i];
    if (color == 0) continue;
    // The index runs along x first, then z, then y. With w 2, h 3 and l 4, cell 11 is x 1, z 1, y
    // 1, since 1 + 1 * 2 + 1 * 8 = 11.
    const float x = static_cast<float>(i % w), z = static_cast<float>((i / w) % l), y = static_cast<float>(i / (w * l));
    const auto neighbours = neighbour_cells(i, w, h, l);
    for (std::size_t d = 0; d < 6; ++d) {
      // The index is read only for a neighbour inside the volume.
      if (neighbours[d].inside && parsed.colors[neighbours[d].index] != 0) continue;
      const char rgba[4] = {static_cast<char>(shaded_channel(kFaceShade[d], static_cast<float>(color & 0xFF))),
                            static_cast<char>(shaded_channel(kFaceShade[d], static_cast<float>(color >> 8 & 0xFF))),
                            static_cast<char>(shaded_channel(kFaceShade[d], static_cast<float>(color >> 16 & 0xFF))),
                            static_cast<char>(255)};
      for (int k : kFaceTriangles) {
        const Corner& corner = kUnitFaceCorners[d][static_cast<std::size_t>(k)];
        append_f32(bytes, x + corner[0]);
        append_f32(bytes, y + corner[1]);
        append_f32(bytes, z + corner[2]);
        bytes.append(rgba, 4);
      }
    }
  }
  return bytes;
}

Result<std::string> build_color_mesh(const ParsedSchematic& parsed) {
  auto bytes = color_mesh_bytes(parsed);
  if (!bytes) return bytes;
  return base64_encode(*bytes);
}

}  // namespace quendari::schematics
