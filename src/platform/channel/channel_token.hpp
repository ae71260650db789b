#pragma once
// The per-run secret of the headless command channel and its file in the data
// folder, which only the user may read.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::platform {

inline constexpr const char* channel_token_file_name = "channel-token";

// URL-safe base64 without padding of 32 random bytes.
Result<std::string> new_channel_token();

// Replaces `<folder>/channel-token` with the token. The file is created fresh
// with mode 0600 and never follows a link left at its place.
Status write_channel_token(const std::filesystem::path& folder, std::string_view token);

// Equality that takes the same time wherever the first difference is.
bool tokens_equal(std::string_view expected, std::string_view given);

}  // namespace quendari::platform
