#include "app/app_icon.hpp"

#include <algorithm>
#include <cmath>

namespace quendari::app {

namespace {

// Coverage of one point in the unit square (0..1 coordinates): 0 outside the
// shape, 1 for the blue body, 2 for the white mark.
int shape_at(double x, double y) {
  // Rounded square body.
  constexpr double r = 0.22, lo = 0.04, hi = 0.96;
  double cx = std::clamp(x, lo + r, hi - r), cy = std::clamp(y, lo + r, hi - r);
  if (x < lo || x > hi || y < lo || y > hi) return 0;
  if (std::hypot(x - cx, y - cy) > r) return 0;
  // The ring.
  double d = std::hypot(x - 0.47, y - 0.47);
  if (d >= 0.19 && d <= 0.29) return 2;
  // The tail, a short bar towards the lower right.
  double u = (x - 0.58 + y - 0.58) / std::sqrt(2.0);   // along the diagonal
  double v = (x - 0.58 - (y - 0.58)) / std::sqrt(2.0); // across it
  if (u >= 0.0 && u <= 0.24 && std::abs(v) <= 0.05) return 2;
  return 1;
}

}  // namespace

platform::IconImage draw_app_icon(int size) {
  platform::IconImage image;
  image.size = size;
  image.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
  constexpr int samples = 4;  // 4×4 supersampling for smooth edges
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double red = 0, green = 0, blue = 0, alpha = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          double x = (px + (sx + 0.5) / samples) / size, y = (py + (sy + 0.5) / samples) / size;
          switch (shape_at(x, y)) {
            case 1: {
              // Accent blue, a little lighter towards the top.
              double t = 1.0 - y;
              red += 0x34 + 24 * t;
              green += 0x59 + 30 * t;
              blue += 0xd6 + 20 * t;
              alpha += 1;
              break;
            }
            case 2:
              red += 255;
              green += 255;
              blue += 255;
              alpha += 1;
              break;
            default:
              break;
          }
        }
      }
      auto* p = &image.rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      if (alpha > 0) {
        p[0] = static_cast<std::uint8_t>(std::min(255.0, red / alpha));
        p[1] = static_cast<std::uint8_t>(std::min(255.0, green / alpha));
        p[2] = static_cast<std::uint8_t>(std::min(255.0, blue / alpha));
      }
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * alpha / (samples * samples)));
    }
  }
  return image;
}

std::vector<platform::IconImage> app_icon_images() {
  std::vector<platform::IconImage> images;
  for (int size : {16, 24, 32, 48, 64, 256}) images.push_back(draw_app_icon(size));
  return images;
}

}  // namespace quendari::app
