#pragma once
// The theme library: the user's custom themes and the theme in use, in
// themes/library.json of the data folder.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace quendari::themes {

struct Library {
  std::string selected = "ore";
  std::vector<nlohmann::json> themes;  // normalised
};

std::filesystem::path theme_library_path(const std::filesystem::path& data_dir);

// The library with every theme normalised again; "ore" and no themes when
// there is no file.
Result<Library> load_theme_library(const std::filesystem::path& data_dir);
Status save_theme_library(const std::filesystem::path& data_dir, const Library& library);
// `selected` then `themes`, on one line.
std::string theme_library_json(const Library& library);

// Whether a plan's theme action may be carried out: its inline theme, or the
// built-in or saved theme it names.
Status resolve_theme_action(const std::filesystem::path& data_dir, const std::optional<std::string>& name,
                            const std::optional<std::string>& content);

}  // namespace quendari::themes
