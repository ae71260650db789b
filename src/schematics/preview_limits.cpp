/*
 * Chooses one of three limit profiles from a memory reading and keeps the active one per thread. A
 * scoped object swaps the thread's value and puts the earlier one back on destruction, so nested
 * scopes must end in reverse order.
 */
#include "schematics/preview_limits.hpp"

namespace quendari::schematics {
namespace {

thread_local PreviewLimits thread_limits = kLightLimits;

}  // namespace

PreviewLimits preview_limits_for(const Result<platform::MemoryStatus>& status) {
  // The failed reading is tested first because the other operands dereference status.
  if (!status || status->pressure != "normal" || status->available_mb < 1'536 || status->total_mb < 8'192) {
    return kLightLimits;
  }
  if (status->total_mb >= 16'384 && status->available_mb >= 3'072) return kLargeLimits;
  return kNormalLimits;
}

PreviewLimits preview_limits_for_machine() { return preview_limits_for(platform::memory_status()); }

const PreviewLimits& current_preview_limits() { return thread_limits; }

ScopedPreviewLimits::ScopedPreviewLimits(const PreviewLimits& limits) : kept_(thread_limits) { thread_limits = limits; }

ScopedPreviewLimits::~ScopedPreviewLimits() { thread_limits = kept_; }

}  // namespace quendari::schematics
