#pragma once
// Pictures behind the interface's pages: JPEG files in themes/backgrounds,
// named after the SHA-256 of their bytes, the folder kept within 64 MiB by
// removing pictures no theme refers to.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quendari::themes {

inline constexpr std::uint64_t kBackgroundFolderLimit = 67108864;

std::filesystem::path backgrounds_folder(const std::filesystem::path& data_dir);

// Stores the picture of a JPEG data URL and answers its asset identifier.
// Imports run one at a time.
Result<std::string> theme_background_import(const std::filesystem::path& data_dir, const std::string& image,
                                            const std::vector<std::string>& keep_assets);

// The stored picture as a JPEG data URL.
Result<std::string> theme_background_image(const std::filesystem::path& data_dir, const std::string& id);

}  // namespace quendari::themes
