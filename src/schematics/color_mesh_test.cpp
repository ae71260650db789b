/*
 * Tests the colour mesh on volumes of a few cells by decoding the vertices back out of the bytes.
 * The volume helper fills a ParsedSchematic, including the face_count that the limit check relies
 * on, and vertex_at unpacks one vertex. The tests compare a single cube corner by corner, count
 * the faces left between touching blocks, and try the limit from both sides.
 */
#include "schematics/color_mesh.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "core/base64.hpp"
#include "schematics/preview_limits.hpp"

namespace quendari::schematics {
namespace {

constexpr std::uint32_t kStone = 0xFF8A8784;  // r 132, g 135, b 138

ParsedSchematic volume(std::array<std::uint32_t, 3> dims, std::vector<std::uint32_t> colors) {
  ParsedSchematic parsed;
  parsed.dims = dims;
  parsed.palette = {"minecraft:air", "minecraft:stone"};
  for (auto c : colors) parsed.blocks.push_back(c == 0 ? 0 : 1);
  parsed.colors = std::move(colors);
  // Counts from parsed.colors because the parameter has already been moved from.
  parsed.face_count = count_exposed_faces(parsed.dims, parsed.colors);
  return parsed;
}

struct Vertex {
  float x, y, z;
  std::uint8_t r, g, b, a;
};

// The index counts vertices, not bytes: vertex 18 starts at byte 288, with three floats first and
// r, g, b, a in bytes 12 to 15.
Vertex vertex_at(const std::string& bytes, std::size_t index) {
  Vertex v{};
  std::memcpy(&v.x, bytes.data() + index * 16, 4);
  std::memcpy(&v.y, bytes.data() + index * 16 + 4, 4);
  std::memcpy(&v.z, bytes.data() + index * 16 + 8, 4);
  v.r = static_cast<std::uint8_t>(bytes[index * 16 + 12]);
  v.g = static_cast<std::uint8_t>(bytes[index * 16 + 13]);
  v.b = static_cast<std::uint8_t>(bytes[index * 16 + 14]);
  v.a = static_cast<std::uint8_t>(bytes[index * 16 + 15]);
  return v;
}

TEST(ColorMesh, OneStoneIsSixShadedFaces) {
  auto mesh = build_color_mesh(volume({1, 1, 1}, {kStone}));
  ASSERT_TRUE(mesh) << mesh.error();
  // 6 faces of 6 vertices at 16 bytes make 576 bytes, and base64 turns each 3 bytes into 4
  // characters: 768, without padding.
  EXPECT_EQ(mesh->size(), 768u);
  const std::string bytes = base64_decode_canonical(*mesh).value();
  ASSERT_EQ(bytes.size(), 576u);
  // Face by face: the corners 0, 1, 2, 0, 2, 3 of the unit face, in the face's shade.
  const float corners[6][4][3] = {
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}},
      {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
      {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
  // Shaded channels are cut down, not rounded: 113.52 gives 113 and 118.8 gives 118.
  const std::uint8_t reds[6] = {95, 113, 66, 132, 105, 118};  // 132 × 0.72, 0.86, 0.5, 1.0, 0.8, 0.9
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (std::size_t face = 0; face < 6; ++face) {
    for (std::size_t k = 0; k < 6; ++k) {
      const Vertex v = vertex_at(bytes, face * 6 + k);
      const auto& c = corners[face][order[k]];
      EXPECT_EQ(v.x, c[0]) << face << "/" << k;
      EXPECT_EQ(v.y, c[1]) << face << "/" << k;
      EXPECT_EQ(v.z, c[2]) << face << "/" << k;
      EXPECT_EQ(v.r, reds[face]) << face;
      EXPECT_EQ(v.a, 255);
    }
  }
  // Vertex 18 is 3 * 6, the first vertex of face 3.
  EXPECT_EQ(vertex_at(bytes, 18).g, 135);  // up, full light
  EXPECT_EQ(vertex_at(bytes, 18).b, 138);
}

TEST(ColorMesh, TouchingBlocksHideTheirSharedFaces) {
  // Whatever the block: glass beside glass hides its faces too.
  for (std::uint32_t color : {kStone, 0xFFD0C597u}) {
    auto mesh = color_mesh_bytes(volume({2, 1, 1}, {color, color}));
    ASSERT_TRUE(mesh) << mesh.error();
    // Two separate cubes have 12 faces; the touching pair drops out, leaving 10 at 96 bytes each.
    EXPECT_EQ(mesh->size(), 10u * 96u);
  }
  // A volume of empty cells succeeds with an empty text, not with an error.
  auto empty = build_color_mesh(volume({2, 2, 2}, std::vector<std::uint32_t>(8, 0)));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST(ColorMesh, FaceLimitIsInclusive) {
  PreviewLimits limits = kLightLimits;
  limits.max_faces = 10;
  // The lowered limit must be in place before the meshes are built, as color_mesh_bytes asks for
  // the current limits on each call.
  ScopedPreviewLimits scoped(limits);
  // Two touching cubes show exactly 10 faces and pass; the gap in the next volume leaves both
  // cubes whole, and 12 faces fail.
  EXPECT_TRUE(build_color_mesh(volume({2, 1, 1}, {kStone, kStone})));
  auto over = build_color_mesh(volume({3, 1, 1}, {kStone, 0, kStone}));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "原理图可见面超过 10 个，为避免卡顿不生成 3D 模型；文件仍可管理。");
}

}  // namespace
}  // namespace quendari::schematics
