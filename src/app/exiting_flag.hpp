#pragma once
// Set when the exit steps begin, so background work that should not hold up
// the exit (the mod-update check) ends its waits at once.
#include "platform/runtime/runtime.hpp"

namespace quendari::app {

struct ExitingFlag {
  runtime::CancelFlag flag = runtime::make_cancel_flag();
};

}  // namespace quendari::app
