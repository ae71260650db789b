#pragma once
// One thumbnail or 3D preview computes at a time in the process; the others
// wait their turn in arrival order.
#include "platform/runtime/runtime.hpp"

namespace quendari::schematics {

runtime::FifoSemaphore& preview_guard();

}  // namespace quendari::schematics
