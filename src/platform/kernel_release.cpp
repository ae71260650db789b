/*
 * Takes the release field from uname(2) and passes it through utf8_lossy, without caching it.
 */
#include "platform/kernel_release.hpp"

#include <sys/utsname.h>

#include "core/utf8.hpp"

namespace quendari::platform {

std::string kernel_release() {
  struct utsname names {};
  if (::uname(&names) != 0) return {};
  return utf8_lossy(names.release);
}

}  // namespace quendari::platform
