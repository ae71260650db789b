#pragma once
// The six block faces as every mesh and model uses them: direction numbers
// (0 west, 1 east, 2 down, 3 up, 4 north, 5 south), unit corners in corner
// order, shade factors, and a cell's neighbours in a block volume.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quendari::schematics {

using Corner = std::array<float, 3>;

inline constexpr std::array<std::array<Corner, 4>, 6> kUnitFaceCorners{{
    {{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},  // west
    {{{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}},  // east
    {{{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}}},  // down
    {{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},  // up
    {{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}},  // north
    {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},  // south
}};

inline constexpr std::array<float, 6> kFaceShade{0.72f, 0.86f, 0.5f, 1.0f, 0.8f, 0.9f};

// The two triangles of a face, as corner indices.
inline constexpr std::array<int, 6> kFaceTriangles{0, 1, 2, 0, 2, 3};

struct Neighbour {
  bool inside = false;
  std::uint64_t index = 0;
};

// Cell i's six neighbours in direction order, in a volume of width w, height
// h and length l.
inline std::array<Neighbour, 6> neighbour_cells(std::uint64_t i, std::uint64_t w, std::uint64_t h, std::uint64_t l) {
  const std::uint64_t layer = w * l, x = i % w, z = (i / w) % l;
  return {{{x != 0, i - 1},
           {x + 1 < w, i + 1},
           {i >= layer, i - layer},
           {i / layer + 1 < h, i + layer},
           {z != 0, i - w},
           {z + 1 < l, i + w}}};
}

// factor × value clamped to 0..255 and truncated: one colour byte of a face.
inline std::uint8_t shaded_channel(float factor, float value) {
  return static_cast<std::uint8_t>(std::clamp(factor * value, 0.0f, 255.0f));
}

// Appends a little-endian binary32.
template <class Bytes>
void append_f32(Bytes& out, float value) {
  static_assert(std::endian::native == std::endian::little, "vertex bytes are written in the host's order");
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  out.append(bytes, 4);
}

}  // namespace quendari::schematics
