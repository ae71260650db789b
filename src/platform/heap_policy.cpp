/*
 * Applies four glibc malloc settings and reports whether all were accepted.
 */
#include "platform/heap_policy.hpp"

#include <malloc.h>

namespace quendari::platform {

bool use_heap_policy() {
  constexpr int kLargestHeapBlock = 32 << 20;  // the most glibc accepts
  constexpr int kFreedHeapKept = 128 << 20;
  bool accepted = ::mallopt(M_MXFAST, 0) == 1;
  // The call stands before the && so that an earlier refusal does not skip it.
  accepted = ::mallopt(M_ARENA_MAX, 1) == 1 && accepted;
  accepted = ::mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 1 && accepted;
  return ::mallopt(M_TRIM_THRESHOLD, kFreedHeapKept) == 1 && accepted;
}

}  // namespace quendari::platform
