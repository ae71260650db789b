#include "platform/heap_policy.hpp"

#include <malloc.h>

namespace quendari::platform {

bool use_heap_policy() { return ::mallopt(M_MXFAST, 0) == 1; }

}  // namespace quendari::platform
