#pragma once
// The four kinds of instance content and where each lives in the game folder.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace quendari::content {

inline constexpr const char* kUnknownContentKind = "未知的内容分类";

// "mods" → "mods", "shaders" → "shaderpacks", "resources" → "resourcepacks",
// "screenshots" → "screenshots" (exact, case-sensitive); "未知的内容分类" otherwise.
Result<std::string_view> content_folder(std::string_view kind);

// The path of content file `name` of `kind` inside the game folder: one plain
// name without separators, leading "." or control characters, confined to
// the game folder.
Result<std::filesystem::path> content_file_path(const std::filesystem::path& game_dir, std::string_view kind,
                                                std::string_view name);

}  // namespace quendari::content
