/*
 * Rewrites the spellings of the launch's folders in a text to one canonical form. launch_locations
 * picks the folders, build_path_mappings resolves them into pairs of old and new text, and
 * normalize_java_path applies these pairs in a single pass from left to right. The folders must
 * exist by the time the pairs are built, since one that cannot be resolved fails the whole set.
 */
#include "launch/path_mapping.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "core/system_error.hpp"
#include "state/file_safety.hpp"

namespace quendari::launch {

namespace {

bool is_boundary(char c) {
  switch (c) {
    case ' ': case '"': case '\'': case '/': case ':': case ';': case '\\':
      return true;
    default:
      return false;
  }
}

// The first occurrence of `from` at or after `start` that ends at a boundary.
std::size_t find_bounded(std::string_view text, std::string_view from, std::size_t start) {
  // An empty text would match at any position without moving the caller forward.
  if (from.empty()) return std::string_view::npos;
  for (std::size_t at = text.find(from, start); at != std::string_view::npos; at = text.find(from, at + 1)) {
    const std::size_t end = at + from.size();
    // "/data/inst" matches in "/data/inst/mods" but not in "/data/inst2". Only the end is tested;
    // what stands before the match does not matter.
    if (end == text.size() || is_boundary(text[end])) return at;
  }
  return std::string_view::npos;
}

void replace_all_in_place(std::string& text, std::string_view what, std::string_view with) {
  // Continues behind the inserted text, so a replacement is not itself replaced.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

std::vector<LaunchLocation> launch_locations(const std::filesystem::path& data_dir,
                                             const std::filesystem::path& store_root,
                                             const std::filesystem::path& game_dir,
                                             const std::filesystem::path& java_executable,
                                             const std::vector<std::filesystem::path>& class_path) {
  const auto bin = java_executable.parent_path();
  // "/opt/jdk/bin/java" gives "/opt/jdk". A bare "java" has no parent, and "bin/java" has none
  // above its bin, so both fall back to the data folder below.
  const auto java_home = bin.empty() ? std::filesystem::path() : bin.parent_path();
  const auto jar_folder = class_path.empty() ? store_root : class_path.back().parent_path();
  return {{data_dir}, {store_root}, {game_dir}, {java_home.empty() ? data_dir : java_home}, {jar_folder}};
}

Result<std::vector<PathMapping>> build_path_mappings(const std::vector<LaunchLocation>& locations) {
  std::vector<PathMapping> pairs;
  for (const auto& location : locations) {
    // With a null buffer realpath allocates the result by malloc, hence std::free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(location.path.c_str(), nullptr), &std::free);
    if (!canonical) return fail(fmt::format("无法读取游戏路径：{}", last_system_error()));
    const std::string canonical_text = canonical.get();
    const std::string shown = state::display_path(canonical_text);
    // No short names here and Java reads any path in a UTF-8 locale, so the
    // alias is the canonical path itself; "\\" is an ordinary character of a
    // name on this system, never a separator.
    const std::string to = shown;
    for (const std::string& from : {location.path.string(), canonical_text, shown})
      if (!from.empty()) pairs.push_back(PathMapping{from, to});
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const PathMapping& a, const PathMapping& b) { return a.from.size() > b.from.size(); });
  // unique only compares neighbours, so equal pairs with another of the same length between them
  // both remain; the second then never wins in normalize_java_path.
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

std::string normalize_java_path(const std::vector<PathMapping>& mappings, std::string_view text) {
  std::string out;
  std::size_t position = 0;
  while (true) {
    const PathMapping* best = nullptr;
    std::size_t best_at = std::string_view::npos;
    for (const auto& pair : mappings) {
      const std::size_t at = find_bounded(text, pair.from, position);
      if (at == std::string_view::npos) continue;
      // With "/data" and "/data/inst" both matching at one place, the longer wins; otherwise its
      // tail would be left behind the shorter one's replacement. On a full tie the earlier pair
      // stays.
      if (!best || at < best_at || (at == best_at && pair.from.size() > best->from.size())) {
        best = &pair;
        best_at = at;
      }
    }
    if (!best) break;
    out.append(text.substr(position, best_at - position));
    out += best->to;
    // Moves on in the source text, so a replacement that contains another `from` is not rewritten
    // again.
    position = best_at + best->from.size();
  }
  out.append(text.substr(position));
  // The UNC form must go first: "\\?\UNC\srv" becomes "\\srv", whereas the shorter prefix alone
  // would leave "UNC\srv".
  replace_all_in_place(out, "\\\\?\\UNC\\", "\\\\");
  replace_all_in_place(out, "\\\\?\\", "");
  return out;
}

}  // namespace quendari::launch
