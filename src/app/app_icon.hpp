#pragma once
// The launcher's icon, drawn at start rather than shipped as a file: a blue
// rounded square with a white ring and tail.
#include <vector>

#include "platform/window_definition.hpp"

namespace quendari::app {

// One square RGBA image of the given edge length.
platform::IconImage draw_app_icon(int size);

// The images of the window icon: 16, 24, 32, 48, 64 and 256 pixels.
std::vector<platform::IconImage> app_icon_images();

}  // namespace quendari::app
