/*
 * Finds game versions under one chosen folder or the default ones, sorts them and leaves them in a
 * store. scan_candidates copies the instance list, settles the roots and walks them in one
 * blocking job with a shared WalkState. scan_external_sources stores the candidates before it
 * builds the answer, so the keys a caller receives are already in the store.
 */
#include "import/external_scan.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "import/import_runtime.hpp"
#include "import/scan_walk.hpp"
#include "platform/folders.hpp"
#include "worlds/blocking_work.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 7> kProfileRoots = {
    ".minecraft", "Library/Application Support/minecraft", "Library/Application Support/HMCL",
    "Library/Application Support/PCL", "HMCL", "PCL", "Games/Minecraft"};
constexpr std::array<std::string_view, 3> kRoamingRoots = {".minecraft", "HMCL", "PCL"};

// Turns a failed lookup into "no such folder", so an unknown profile or roaming folder shortens
// the search and does not fail the scan.
std::optional<fs::path> folder_or_none(const Result<fs::path>& folder) {
  if (!folder) return std::nullopt;
  return *folder;
}

// Does not check that the folders exist, whereas chosen_root refuses a missing one.
std::vector<fs::path> default_roots(const std::optional<fs::path>& profile) {
  std::vector<fs::path> roots;
  if (profile) {
    for (auto name : kProfileRoots) roots.push_back(*profile / name);
  }
  if (auto roaming = folder_or_none(platform::roaming_folder())) {
    for (auto name : kRoamingRoots) roots.push_back(*roaming / name);
  }
  return roots;
}

Result<fs::path> chosen_root(const std::string& source, const std::optional<fs::path>& profile) {
  std::error_code ec;
  // Resolves links and dots and fails for a missing path. Only then do the comparisons below hold:
  // the home folder written as "home/." is still recognised.
  fs::path canonical = fs::canonical(fs::path(source), ec);
  if (ec) return fail(kSourceUnreadable);
  // Only a file system root is its own parent: the parent of "/" is "/".
  if (canonical.parent_path() == canonical) return fail(kSourceTooBroad);
  if (profile) {
    fs::path home = fs::canonical(*profile, ec);
    // If the profile folder cannot be resolved, this check is skipped and the source is still
    // accepted.
    if (!ec && home == canonical) return fail(kSourceTooBroad);
  }
  return canonical;
}

}  // namespace

Result<std::vector<Candidate>> scan_candidates(state::AppState& state, const std::optional<std::string>& source) {
  std::vector<state::Instance> instances;
  {
    // The lock covers just the copying of the list, so the config stays free during the slow walk.
    auto config = state.config.lock();
    if (!config) return fail("读取实例列表失败");
    instances = (*config)->instances;
  }
  const auto profile = folder_or_none(platform::profile_folder());
  std::vector<fs::path> roots;
  if (source) {
    auto root = chosen_root(*source, profile);
    if (!root) return fail(std::move(root.error()));
    roots.push_back(std::move(*root));
  } else {
    roots = default_roots(profile);
  }
  return worlds::run_blocking<std::vector<Candidate>>(
      [roots = std::move(roots), instances = std::move(instances)]() -> Result<std::vector<Candidate>> {
        // One state for all roots, so the candidates and the folder count add up across them.
        WalkState walk;
        for (const auto& root : roots) walk_game_folders(root, 0, walk, instances);
        std::stable_sort(walk.candidates.begin(), walk.candidates.end(), [](const Candidate& a, const Candidate& b) {
          if (a.root != b.root) return a.root < b.root;
          return a.version < b.version;
        });
        // A member of a local variable is not moved implicitly; without std::move the list would
        // be copied.
        return std::move(walk.candidates);
      },
      "扫描其他启动器中断");
}

Result<nlohmann::ordered_json> scan_external_sources(state::AppState& state, ScanStore& store,
                                                     const std::optional<std::string>& source) {
  auto candidates = scan_candidates(state, source);
  if (!candidates) return fail(std::move(candidates.error()));
  // A failed store ends the scan here, before an answer with unusable keys goes out. The time is
  // kept for judging the scan's age later.
  Q_TRY(store.store(*candidates, unix_secs_from(state.clock->now())));
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["items"] = candidates_to_value(*candidates);
  answer["notice"] = kScanNotice;
  return answer;
}

Result<nlohmann::ordered_json> scan_external_sources(platform::AppHandle& app, state::AppState& state,
                                                     const std::optional<std::string>& source) {
  auto runtime = app.state<ImportRuntime>();
  if (!runtime) return fail("导入扫描状态锁定失败");
  return scan_external_sources(state, runtime->scan_store, source);
}

}  // namespace quendari::import
