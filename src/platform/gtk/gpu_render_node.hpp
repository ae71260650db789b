#pragma once
// Whether this machine gives us a GPU to draw with. Without one, GL is
// emulated on the CPU, and compositing the page through it is several times
// slower to first paint (and keeps a GL context in two processes) than the web
// view's own CPU painter; with one, the web view keeps its GPU compositing.
#include <filesystem>

namespace quendari::platform {

// True when `dri` holds a render node ("renderD…") this process may open for
// reading and writing.
bool gpu_render_node_present(const std::filesystem::path& dri = "/dev/dri");

}  // namespace quendari::platform
