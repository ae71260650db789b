#pragma once
// The picture a save shows on the world page: its icon.png as a data address.
#include <filesystem>
#include <optional>
#include <string>

namespace quendari::worlds {

// Icons above this size are not shown (the game writes 64x64 pictures).
inline constexpr std::uint64_t kWorldIconMaxBytes = 262'144;

// "data:image/png;base64," and the standard Base64 of the file, or nothing
// when it is missing, unreadable, larger than kWorldIconMaxBytes, not a
// regular file or not a PNG.
std::optional<std::string> world_icon_data(const std::filesystem::path& icon_file);

}  // namespace quendari::worlds
