#include "import/scan_walk.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/utf8.hpp"
#include "import/folder_listing.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

// Content and cache folders that never hold another launcher's game root.
constexpr std::array<std::string_view, 14> kNotDescended = {
    "assets", "libraries", "versions",      "saves",       "mods",         "logs", "runtime",
    "runtimes", "cache",   "screenshots",   "resourcepacks", "shaderpacks", "node_modules", ".git"};

bool descended(std::string_view name) {
  return std::find(kNotDescended.begin(), kNotDescended.end(), name) == kNotDescended.end();
}


}  // namespace

void walk_game_folders(const fs::path& folder, int depth, WalkState& walk, const std::vector<state::Instance>& instances) {
  if (depth > kScanMaxDepth || walk.folders >= kScanMaxFolders || walk.candidates.size() >= kScanMaxCandidates) return;
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec) return;
  // A folder reached twice (two roots, or a link back up) is walked once.
  if (!walk.walked.insert(canonical.string()).second) return;
  ++walk.folders;

  const fs::path versions = canonical / "versions";
  if (folder_at(versions)) {
    inspect_source_version(canonical, std::nullopt, walk, instances);
    // Some launchers keep a whole game folder inside a version folder.
    if (auto entries = list_folder(versions, kScanVersionEntries)) {
      for (const auto& entry : *entries) {
        if (!entry.plain_directory) continue;
        const fs::path inner = versions / entry.name / ".minecraft";
        if (folder_at(inner / "versions")) walk_game_folders(inner, depth + 1, walk, instances);
      }
    }
  }

  // A version folder chosen itself: its game root is two levels up.
  const fs::path parent = canonical.parent_path();
  const std::string own_name = canonical.filename().string();
  if (parent != canonical && parent.filename() == "versions" && is_valid_utf8(own_name) &&
      parent.parent_path() != parent) {
    inspect_source_version(parent.parent_path(), own_name, walk, instances);
  }

  auto entries = list_folder(canonical, kScanFolderEntries);
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (!entry.plain_directory || !descended(utf8_lossy(entry.name))) continue;
    walk_game_folders(canonical / entry.name, depth + 1, walk, instances);
  }
}

}  // namespace quendari::import
