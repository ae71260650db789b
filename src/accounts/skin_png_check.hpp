#pragma once
// The one image check every skin of the launcher passes before it is stored or
// served: a real PNG of the two skin sizes, decoded under a memory limit and
// written anew, so that nothing but pixels survives from the input.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::accounts {

inline constexpr std::size_t kMaxSkinBytes = 1024 * 1024;
// Everything the decoder may allocate for one image.
inline constexpr std::size_t kSkinDecoderMemoryLimit = 64 * 1024 * 1024;

// The checked image as new PNG bytes at 8 bits per sample, or the user-facing
// refusal.
Result<std::string> check_skin_png(std::string_view bytes);

}  // namespace quendari::accounts
