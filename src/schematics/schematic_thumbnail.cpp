/*
 * Shrinks a large grid of block colours to a coarser one, projects the exposed faces of its
 * coloured cells and fills them into a pixel buffer under a depth test. Colours arrive as one
 * integer per block, x running fastest, then z, then y, and 0 means an empty place. The colour
 * list must hold a value for the whole volume, because it is indexed without a check. The drawing
 * step owns the canvas and gives up its pixels; the rendering step encodes them and passes on an
 * encoder error.
 */
#include "schematics/schematic_thumbnail.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "content/preview_images.hpp"
#include "schematics/block_faces.hpp"
#include "core/base64.hpp"

namespace quendari::schematics {
namespace {

constexpr int kSide = static_cast<int>(kThumbnailSide);

struct Point {
  float x, y, depth;
};

struct Face {
  std::array<std::array<float, 3>, 4> corners;
  float shade;
  int neighbour;  // 0 = east (+x), 1 = up (+y), 2 = south (+z)
};

// The three opposite faces point away from this view and are left out. Corners go round each face
// in order, as the split into triangles 0-1-2 and 0-2-3 requires.
constexpr Face kFaces[] = {
    {{{{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}}, 0.73f, 0},
    {{{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}}, 1.0f, 1},
    {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}}, 0.88f, 2},
};

struct Canvas {
  std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(kThumbnailSide * kThumbnailSide * 4, 0);
  std::vector<float> depth = std::vector<float>(kThumbnailSide * kThumbnailSide, -std::numeric_limits<float>::infinity());

  // Either winding works: the weights are divided by the same signed area, so they come out
  // positive inside.
  void triangle(const Point& a, const Point& b, const Point& c, const std::array<std::uint8_t, 4>& color) {
    const float area = (b.y - a.y) * (c.x - a.x) - (b.x - a.x) * (c.y - a.y);
    if (std::fabs(area) < 0.00001f) return;
    const int row_from = std::clamp(static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))), 0, kSide - 1);
    const int row_to = std::clamp(static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))), 0, kSide - 1);
    const int col_from = std::clamp(static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))), 0, kSide - 1);
    const int col_to = std::clamp(static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))), 0, kSide - 1);
    for (int row = row_from; row <= row_to; ++row) {
      for (int col = col_from; col <= col_to; ++col) {
        const float sx = static_cast<float>(col) + 0.5f;
        const float sy = static_cast<float>(row) + 0.5f;
        const float wa = ((sx - b.x) * (c.y - b.y) - (sy - b.y) * (c.x - b.x)) / area;
        const float wb = ((sx - c.x) * (a.y - c.y) - (sy - c.y) * (a.x - c.x)) / area;
        const float wc = 1.0f - wa - wb;
        // The small slack lets both triangles of a face claim pixels on their shared diagonal, so
        // rounding leaves no gap there.
        if (wa < -0.001f || wb < -0.001f || wc < -0.001f) continue;
        const float d = wa * a.depth + wb * b.depth + wc * c.depth;
        const std::size_t at = static_cast<std::size_t>(row) * kThumbnailSide + static_cast<std::size_t>(col);
        // Larger depth is nearer. On a tie the pixel drawn first stays.
        if (!(d > depth[at])) continue;
        depth[at] = d;
        std::copy(color.begin(), color.end(), rgba.begin() + static_cast<std::ptrdiff_t>(at * 4));
      }
    }
  }
};

}  // namespace

std::vector<std::uint8_t> draw_schematic_thumbnail(const std::array<std::uint32_t, 3>& dims,
                                                   const std::vector<std::uint32_t>& colors) {
  const std::uint64_t volume = std::uint64_t{dims[0]} * dims[1] * dims[2];
  // Edge length of the cube of blocks merged into one cell: 64 x 64 x 64 gives cbrt(8) = 2, and 65
  // x 64 x 64 already gives 3.
  const std::uint64_t f = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(std::ceil(std::cbrt(static_cast<double>(volume) / 32'768.0))));
  const std::uint64_t w = (dims[0] + f - 1) / f, h = (dims[1] + f - 1) / f, l = (dims[2] + f - 1) / f;
  std::vector<std::uint32_t> reduced(w * h * l, 0);
  for (std::uint64_t y = 0, i = 0; y < dims[1]; ++y) {
    for (std::uint64_t z = 0; z < dims[2]; ++z) {
      for (std::uint64_t x = 0; x < dims[0]; ++x, ++i) {
        // The last coloured block visited wins the cell, so higher y takes precedence, then higher
        // z, then higher x.
        if (colors[i] != 0) reduced[((y / f) * l + z / f) * w + x / f] = colors[i];
      }
    }
  }

  const float fw = static_cast<float>(w), fh = static_cast<float>(h), fl = static_cast<float>(l);
  // Fit the width and the height into 112 pixels, leaving 8 on each side. A single block gets 56
  // from both.
  const float first = 112.0f / (fw + fl);
  const float second = 112.0f / ((fw + fl) / 2.0f + fh);
  const float scale = std::isnan(second) ? first : std::min(first, second);
  // Projected x runs from -fl to fw and projected y from -fh to (fw + fl) / 2; the offsets put
  // both midpoints at 64.
  const float offset_x = 64.0f - (fw - fl) * scale * 0.5f;
  const float offset_y = 64.0f - ((fw + fl) / 2.0f - fh) * scale * 0.5f;

  Canvas canvas;
  const std::uint64_t step[] = {1, w * l, w};
  for (std::uint64_t c = 0; c < reduced.size(); ++c) {
    const std::uint32_t color = reduced[c];
    if (color == 0) continue;
    const std::uint64_t x = c % w, z = (c / w) % l, y = c / (w * l);
    // Without this test the last cell of a row would take the first cell of the next row for its
    // neighbour.
    const bool inside_next[] = {x + 1 < w, y + 1 < h, z + 1 < l};
    for (const Face& face : kFaces) {
      if (inside_next[face.neighbour] && reduced[c + step[face.neighbour]] != 0) continue;
      std::array<Point, 4> points{};
      for (std::size_t k = 0; k < 4; ++k) {
        const float px = static_cast<float>(x) + face.corners[k][0];
        const float py = static_cast<float>(y) + face.corners[k][1];
        const float pz = static_cast<float>(z) + face.corners[k][2];
        // Points that differ by (t, t, t) land on the same pixel, so the coordinate sum tells
        // which is nearer.
        points[k] = {(px - pz) * scale + offset_x, ((px + pz) * 0.5f - py) * scale + offset_y, px + py + pz};
      }
      const std::array<std::uint8_t, 4> rgba{shaded_channel(face.shade, static_cast<float>(color & 0xFF)),
                                             shaded_channel(face.shade, static_cast<float>(color >> 8 & 0xFF)),
                                             shaded_channel(face.shade, static_cast<float>(color >> 16 & 0xFF)), 255};
      canvas.triangle(points[0], points[1], points[2], rgba);
      canvas.triangle(points[0], points[2], points[3], rgba);
    }
  }
  // A member of a local is not moved implicitly on return, so the move spares a copy.
  return std::move(canvas.rgba);
}

Result<std::string> render_schematic_thumbnail(const std::array<std::uint32_t, 3>& dims,
                                               const std::vector<std::uint32_t>& colors) {
  auto png = content::encode_preview_png(kThumbnailSide, kThumbnailSide, draw_schematic_thumbnail(dims, colors));
  if (!png) return fail(std::move(png.error()));
  return "data:image/png;base64," + base64_encode(*png);
}

}  // namespace quendari::schematics
