/*
 * Turns a kind and a file name into a path inside the game folder. The kind is looked up in a
 * fixed table, the name is checked as plain text, and the joined path then goes to
 * confine_relative_path.
 */
#include "content/content_paths.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "content/modrinth_files.hpp"
#include "state/file_safety.hpp"

namespace quendari::content {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFolders{{
    {"mods", "mods"},
    {"shaders", "shaderpacks"},
    {"resources", "resourcepacks"},
    {"screenshots", "screenshots"},
}};

}  // namespace

Result<std::string_view> content_folder(std::string_view kind) {
  for (const auto& [k, folder] : kFolders) {
    if (k == kind) return folder;
  }
  return fail(kUnknownContentKind);
}

Result<std::filesystem::path> content_file_path(const std::filesystem::path& game_dir, std::string_view kind,
                                                std::string_view name) {
  // Runs before the kind lookup, so a bad name with an unknown kind reports the name. The leading
  // dot test also covers `..`.
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name.front() == '.' ||
      has_control_character(name)) {
    return fail("文件名无效");
  }
  auto folder = content_folder(kind);
  if (!folder) return fail(std::move(folder.error()));
  return state::confine_relative_path(game_dir, fmt::format("{}/{}", *folder, name));
}

}  // namespace quendari::content
