#pragma once
#include "platform/runtime/blocking_work.hpp"

namespace quendari::worlds {
using runtime::run_blocking;
}  // namespace quendari::worlds
