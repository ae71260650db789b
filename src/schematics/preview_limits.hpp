#pragma once
// How much a schematic preview may read, decode and draw on this machine, and
// the limits the reader obeys on the calling thread.
#include <cstdint>

#include "core/result.hpp"
#include "platform/memory_status.hpp"

namespace quendari::schematics {

struct PreviewLimits {
  std::uint64_t input_bytes = 0;
  std::uint64_t nbt_bytes = 0;
  std::uint64_t max_volume = 0;
  std::uint64_t max_blocks = 0;
  std::uint64_t max_faces = 0;
  std::uint32_t max_dimension = 0;
  std::uint64_t allocation = 0;
  std::uint64_t array_items = 0;
  bool operator==(const PreviewLimits&) const = default;
};

inline constexpr PreviewLimits kLightLimits{8'388'608, 16'777'216, 262'144, 100'000, 60'000, 512, 25'165'824, 1'000'000};
inline constexpr PreviewLimits kNormalLimits{16'777'216, 33'554'432, 1'048'576, 250'000, 100'000, 1'024, 50'331'648,
                                             16'000'000};
inline constexpr PreviewLimits kLargeLimits{16'777'216, 50'331'648, 2'097'152, 500'000, 200'000, 1'024, 75'497'472,
                                            16'000'000};

// The profile for a memory reading; an unreadable one gets the light profile.
PreviewLimits preview_limits_for(const Result<platform::MemoryStatus>& status);

// The profile for this machine's memory now.
PreviewLimits preview_limits_for_machine();

// The limits the reader obeys on this thread (the light profile until set).
const PreviewLimits& current_preview_limits();

// Puts other limits in place on this thread and restores the previous ones
// when it goes, however the scope is left.
class ScopedPreviewLimits {
 public:
  explicit ScopedPreviewLimits(const PreviewLimits& limits);
  ~ScopedPreviewLimits();
  ScopedPreviewLimits(const ScopedPreviewLimits&) = delete;
  ScopedPreviewLimits& operator=(const ScopedPreviewLimits&) = delete;

 private:
  PreviewLimits kept_;
};

}  // namespace quendari::schematics
