/*
 * Turns a source path into a list of importable worlds without writing anything. A directory goes
 * to inspect_folder and yields a single candidate with an empty prefix; anything else is opened as
 * a ZIP whose entries are walked once, in index order. Each entry is checked before it can become
 * a candidate, so one bad entry refuses the whole archive.
 */
#include <sys/stat.h>

#include "formats/level_dat.hpp"
#include "formats/zip_archive.hpp"
#include "formats/zip_entry_name.hpp"
#include "state/file_safety.hpp"
#include "worlds/world_import.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;

// The last piece of a prefix ("saves/A/" gives "A"), or the archive's own
// name without its extension for a world at the root.
std::string candidate_name(std::string_view prefix, const fs::path& archive) {
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  const auto slash = prefix.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? prefix : prefix.substr(slash + 1);
  return last.empty() ? archive.stem().string() : std::string(last);
}

Result<WorldImportInspection> inspect_folder(const fs::path& source) {
  auto level = state::confine_relative_path(source, "level.dat");
  if (!level) return fail(std::move(level.error()));
  struct stat st {};
  if (::stat(level->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kImportFolderNeedsLevelDat);
  // The parsed level is dropped; reading it here makes a folder with an unreadable level.dat fail
  // already at inspection.
  auto root = formats::read_level_dat(*level);
  if (!root) return fail(std::move(root.error()));
  WorldImportInspection found{"folder", {{"", source.filename().string()}}, 0, 0};
  return found;
}

}  // namespace

Result<WorldImportInspection> find_zip_worlds(const fs::path& source) {
  std::error_code ec;
  if (fs::is_directory(source, ec)) return inspect_folder(source);
  auto archive = formats::open_zip_archive(source);
  if (!archive) return fail(std::move(archive.error()));
  WorldImportInspection found{"zip", {}, archive->entry_count(), 0};
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    auto info = archive->entry(i);
    if (!info || !archive->open_entry(i)) return fail(kImportZipDamaged);
    auto name = formats::check_zip_entry_name(*info);
    if (!name) return fail(std::move(name.error()));
    // The builtin catches a wrap of the 64-bit sum, which could otherwise slip under the limit
    // check that follows.
    if (__builtin_add_overflow(found.bytes, info->size, &found.bytes)) return fail(kImportZipSizeInvalid);
    if (found.bytes > kImportMaxBytes) return fail(kImportZipTooLarge);
    // Skipped only after the checks above, so these entries still count towards files and bytes
    // and can still refuse the archive.
    if (name->starts_with("__MACOSX/")) continue;
    if (*name == "level.dat" || name->ends_with("/level.dat")) {
      if (found.candidates.size() >= kImportMaxCandidates) return fail(kImportTooManyWorlds);
      // Keeps the trailing slash: "saves/A/level.dat" gives "saves/A/", and a root "level.dat"
      // gives an empty prefix.
      const std::string prefix = name->substr(0, name->size() - std::string_view("level.dat").size());
      found.candidates.push_back({prefix, candidate_name(prefix, source)});
    }
  }
  if (found.candidates.empty()) return fail(kImportNoWorld);
  return found;
}

}  // namespace quendari::worlds
