#pragma once
// theme_library, theme_sync_library and export_theme.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "state/app_state.hpp"
#include "themes/theme_library.hpp"

namespace quendari::themes {

// Replaces the library with `themes` (at most 20) and `selected`.
Status theme_sync_library(state::AppState& st, const std::string& selected, const nlohmann::json& themes);

// Writes a theme unchanged to the user's chosen file.
Status export_theme(const std::filesystem::path& path, std::string_view content);

}  // namespace quendari::themes
