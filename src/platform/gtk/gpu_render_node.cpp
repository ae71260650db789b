/*
 * Scans a device folder for a render node this process can read and write; a folder that cannot be
 * listed gives false.
 */
#include "platform/gtk/gpu_render_node.hpp"

#include <unistd.h>

namespace quendari::platform {

bool gpu_render_node_present(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD") && access(it->path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

}  // namespace quendari::platform
