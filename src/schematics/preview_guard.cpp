/*
 * Creates one permit on the first call, shared by all callers.
 */
#include "schematics/preview_guard.hpp"

namespace quendari::schematics {

runtime::FifoSemaphore& preview_guard() {
  static runtime::FifoSemaphore guard(1);
  return guard;
}

}  // namespace quendari::schematics
