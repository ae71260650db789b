/*
 * Environment variables, PATH, the configured path and a bounded folder walk all feed one set of
 * executables. They go through add_java_candidate, which resolves links and enforces the cap, so a
 * runtime reached in several ways is listed once. One JavaWalk serves all search folders, which
 * makes its folder budget and visited set count for the whole scan. A place that cannot be read is
 * skipped without ending the scan.
 */
#include "install/java_discovery.hpp"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "platform/folders.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset; otherwise it would lead to the relative path bin/java in the
// current folder.
std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

// PATH entries; an empty entry means the current folder, which is not a
// place to look for a runtime.
std::vector<fs::path> path_entries() {
  std::vector<fs::path> entries;
  const char* value = std::getenv("PATH");
  if (!value) return entries;
  std::string_view rest(value);
  while (true) {
    // For "/a::/b" the rounds give "/a", an empty entry that is dropped, and "/b"; with no colon
    // left, substr takes the whole rest and the loop ends.
    const auto colon = rest.find(':');
    const auto entry = rest.substr(0, colon);
    if (!entry.empty()) entries.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return entries;
}

// Order matters, because earlier folders use up the shared walk budget first. Without a profile
// folder the places below the home are left out.
std::vector<fs::path> search_folders(const fs::path& data_dir) {
  std::vector<fs::path> folders;
  for (const auto& root : launcher_data_roots(data_dir)) folders.push_back(root / "runtimes");
  if (auto home = platform::profile_folder()) {
    for (const char* name : {".jdks", ".minecraft/runtime", "Library/Java/JavaVirtualMachines",
                             "Library/Application Support/minecraft/runtime"}) {
      folders.push_back(*home / name);
    }
  }
  // Where distributions and vendors unpack runtimes on this system.
  for (const char* system_folder : {"/usr/lib/jvm", "/usr/java", "/opt"}) folders.emplace_back(system_folder);
  return folders;
}

}  // namespace

std::vector<fs::path> launcher_data_roots(const fs::path& data_dir) {
  std::vector<fs::path> roots{data_dir};
  auto local = platform::local_state_folder();
  if (!local || !local->is_absolute() || *local == data_dir) return roots;
  std::error_code ec;
  const bool same = fs::equivalent(*local, data_dir, ec);
  // The comparison cannot confirm a match while a folder does not exist, so such a folder is
  // listed as a second root. Two names for one existing folder, such as a link and its target,
  // give one root.
  if (ec || !same) roots.push_back(*local);
  return roots;
}

void add_java_candidate(const fs::path& path, JavaCandidates& candidates) {
  if (candidates.size() >= kMaxJavaCandidates) return;
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(resolved, ec)) return;
  // Compared after resolving: when /usr/bin/java is a link into a runtime folder, the runtime
  // behind it is kept under its real path.
  if (resolved == "/usr/bin/java") return;
  candidates.insert(resolved);
}

void walk_java_root(const fs::path& folder, int depth, JavaWalk& walk, JavaCandidates& candidates) {
  // A folder at depth 6 is examined and its children, called with 7, return here before they are
  // counted.
  if (depth >= kJavaWalkDepthLimit || walk.folders >= kMaxJavaWalkFolders || candidates.size() >= kMaxJavaCandidates) {
    return;
  }
  std::error_code ec;
  const fs::path resolved = fs::canonical(folder, ec);
  // insert both tests and marks the folder, so one reached again through another search root is
  // neither walked nor counted twice.
  if (ec || !walk.visited.insert(resolved).second) return;
  ++walk.folders;
  for (const char* relative : {"bin/java", "Contents/Home/bin/java"}) add_java_candidate(resolved / relative, candidates);

  fs::directory_iterator entries(resolved, ec);
  if (ec) return;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return;
    std::error_code entry_ec;
    // symlink_status looks at the entry itself, so a linked folder is skipped and cannot lead the
    // walk elsewhere or in circles. The folder passed in by a scan may be a link, as it is
    // resolved above.
    if (entries->symlink_status(entry_ec).type() != fs::file_type::directory) continue;
    walk_java_root(entries->path(), depth + 1, walk, candidates);
  }
}

std::vector<fs::path> scan_java_candidates(const std::string& configured_java, const fs::path& data_dir) {
  JavaCandidates candidates;
  for (const char* name : {"JAVA_HOME", "JDK_HOME"}) {
    if (auto home = env_path(name)) add_java_candidate(*home / "bin" / "java", candidates);
  }
  // PATH entries are already bin folders, so "java" is appended directly. These sources and the
  // configured path come before the walk, which could otherwise fill the cap first.
  for (const auto& entry : path_entries()) add_java_candidate(entry / "java", candidates);
  if (!configured_java.empty()) add_java_candidate(configured_java, candidates);
  JavaWalk walk;
  for (const auto& folder : search_folders(data_dir)) walk_java_root(folder, 0, walk, candidates);
  return {candidates.begin(), candidates.end()};
}

}  // namespace quendari::install
