#pragma once
// One window of the application as the configuration describes it. The shell
// reads these when the event loop starts; start-up may change them before.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quendari::platform {

struct WindowDefinition {
  std::string label = "main";
  std::string url = "index.html";  // a page of the embedded interface
  std::string title;
  int width = 800;                 // inner size, logical pixels
  int height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  bool center = false;
  bool decorations = true;
  bool transparent = false;
  std::array<std::uint8_t, 4> background_color{255, 255, 255, 255};  // red, green, blue, alpha
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool zoom_hotkeys_enabled = false;
  // The web view's own drag-and-drop handling (off when file drops are hooked natively).
  bool drag_drop_enabled = true;
  // Whether the shell creates this window when the event loop is ready.
  bool create = true;
};

// One image of the window icon, 8-bit RGBA, rows top to bottom.
struct IconImage {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

// Draws the images of the window icon. Called off the main thread once the
// page has loaded: the icon is not worth delaying the window or its first paint.
using IconSource = std::function<std::vector<IconImage>()>;

}  // namespace quendari::platform
