/*
 * Builds the host's platform value on first use and returns that same object afterwards.
 */
#include "install/rule_platform.hpp"

#include "platform/kernel_release.hpp"

namespace quendari::install {

const RulePlatform& host_rule_platform() {
  static const RulePlatform host{"linux", "x86_64", [] { return platform::kernel_release(); }};
  return host;
}

}  // namespace quendari::install
