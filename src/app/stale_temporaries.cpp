/*
 * Clears crash leftovers by walking folder trees with an explicit stack. An entry whose name
 * matches is deleted if its own modification time predates the run; of the rest, real folders are
 * queued until the depth limit. The start-up sweep takes its roots from the state, walks the data
 * folder and then the game folders, and ends with mod recovery. It is best effort: errors skip an
 * entry or end a folder, and none is reported.
 */
#include "app/stale_temporaries.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "content/mod_file_replace.hpp"
#include "state/file_safety.hpp"

namespace quendari::app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDataFolderDepth = 8;
constexpr std::size_t kGameFolderDepth = 3;
// A sweep is a courtesy at start-up: a huge tree is not walked to its end.
constexpr std::size_t kMaxVisited = 300'000;
constexpr auto kTimeMargin = std::chrono::seconds(2);

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool older_than(const struct stat& own, std::chrono::system_clock::time_point started) {
  const auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(own.st_mtim.tv_sec) + std::chrono::nanoseconds(own.st_mtim.tv_nsec)));
  // File times come from a coarse clock and may read a little earlier than
  // the moment they were made: a margin keeps a file of this run from
  // counting as older than its start.
  return modified < started - kTimeMargin;
}

}  // namespace

// The last ".part-" counts, and something must stand before it. In "lib.jar.part-<uuid>" it is
// found at 7, so the UUID check starts at 13, past the six characters of the marker.
bool is_stale_temporary_name(std::string_view name) {
  if (name.starts_with(".quendari-import-") || name.starts_with(".quendari-export-")) return true;
  if (name.starts_with(".tolvaren-") && name.ends_with(".tmp")) return true;
  const auto part = name.rfind(".part-");
  return part != std::string_view::npos && part > 0 && is_uuid(name.substr(part + 6));
}

void remove_stale_temporaries(const std::vector<fs::path>& roots, std::size_t max_depth, std::chrono::system_clock::time_point started) {
  struct Pending {
    fs::path folder;
    std::size_t depth;
  };
  std::vector<Pending> pending;
  for (const auto& root : roots) pending.push_back({root, 1});
  std::size_t visited = 0;
  while (!pending.empty() && visited < kMaxVisited) {
    const Pending current = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    // A folder that cannot be opened sets ec and is skipped. The visit limit is tested here too,
    // since one folder alone could exceed it.
    for (fs::directory_iterator it(current.folder, ec), end; !ec && it != end && visited < kMaxVisited;
         it.increment(ec)) {
      ++visited;
      const fs::path& path = it->path();
      struct stat own {};
      if (::lstat(path.c_str(), &own) != 0) continue;
      // The name is tested before the type, so a matching folder goes whole or stays whole: a
      // young one is never entered.
      if (is_stale_temporary_name(path.filename().string())) {
        if (!older_than(own, started)) continue;  // a job of this run
        // lstat describes a link itself, so a link to a folder takes the unlink branch and its
        // target stays.
        if (S_ISDIR(own.st_mode)) {
          (void)state::remove_tree_no_follow(path);
        } else {
          ::unlink(path.c_str());
        }
      } else if (S_ISDIR(own.st_mode) && current.depth < max_depth) {
        // With a limit of 3, folders found at level 3 are checked by name but not entered.
        pending.push_back({path, current.depth + 1});
      }
    }
  }
}

void sweep_after_crash(state::AppState& state, std::chrono::system_clock::time_point started) {
  std::vector<fs::path> game_dirs;
  // The paths are copied out so that the lock is not held during the walks. If it cannot be had,
  // the data folder is still swept.
  if (auto config = state.config.lock()) {
    for (const auto& instance : (**config).instances) {
      if (!instance.game_dir.empty()) game_dirs.emplace_back(instance.game_dir);
    }
  }
  remove_stale_temporaries({state.data_dir}, kDataFolderDepth, started);
  remove_stale_temporaries(game_dirs, kGameFolderDepth, started);
  for (const auto& game_dir : game_dirs) content::recover_interrupted_mod_updates(game_dir);
}

}  // namespace quendari::app
