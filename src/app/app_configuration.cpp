/*
 * Assembles the start-up configuration from the product constants, the window definition, the
 * content policy and the embedded interface. The version is checked first, so a malformed one
 * yields an error instead of a configuration.
 */
#include "app/app_configuration.hpp"

#include <fmt/format.h>

#include "app/app_icon.hpp"
#include "app/content_policy.hpp"
#include "core/product.hpp"
#include "platform/gtk/desktop_shell.hpp"

namespace quendari::app {

namespace {

// "major.minor.patch" with optional pre-release or build text.
bool is_semantic_version(std::string_view v) {
  int parts = 0;
  std::size_t i = 0;
  while (parts < 3) {
    std::size_t start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    // Each number needs at least one digit and no leading zero: "1.0.3" passes, while "1.02.3"
    // stops at "02".
    if (i == start || (v[start] == '0' && i - start > 1)) return false;
    ++parts;
    if (parts < 3) {
      if (i >= v.size() || v[i] != '.') return false;
      ++i;
    }
  }
  return i == v.size() || v[i] == '-' || v[i] == '+';
}

}  // namespace

platform::WindowDefinition main_window_definition() {
  platform::WindowDefinition main;
  main.label = "main";
  main.url = "index.html";
  main.title = product::name;
  main.width = 1220;
  main.height = 820;
  main.min_width = 760;
  main.min_height = 620;
  main.center = true;
  // The window has no system frame and a fully transparent background, so what the user sees of it
  // is drawn by the page.
  main.decorations = false;
  main.transparent = true;
  main.background_color = {0, 0, 0, 0};
  main.resizable = main.maximizable = main.minimizable = main.closable = true;
  main.visible = main.focus = true;
  main.zoom_hotkeys_enabled = false;
  main.drag_drop_enabled = true;
  main.create = true;
  return main;
}

Result<AppConfiguration> build_app_configuration() {
  if (!is_semantic_version(product::version))
    return fail(fmt::format("invalid version `{}` in the application configuration", product::version));
  AppConfiguration config;
  config.product_name = product::name;
  config.version = product::version;
  config.identifier = product::identifier;
  config.description = product::description;
  config.windows.push_back(main_window_definition());
  config.content_security_policy = content_security_policy(platform::DesktopShell::kOrigin);
  // With decorations off, the page needs the window operations here for its own title bar:
  // minimise, maximise, close and drag.
  config.page_operations = {
      "plugin:window|minimize",     "plugin:window|toggle_maximize", "plugin:window|close",
      "plugin:window|start_dragging", "plugin:window|is_maximized",  "plugin:dialog|open",
      "plugin:dialog|save",
  };
  // The configuration keeps a pointer, not a copy, so the embedded files must outlive it.
  config.files = &interface_files();
  config.icon = app_icon_images;
  return config;
}

}  // namespace quendari::app
