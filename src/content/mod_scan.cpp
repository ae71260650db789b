/*
 * Lists the mod files of an instance by walking its mods folder once. Each accepted entry gets a
 * stamp from its file status; a record with the same name and stamp is copied, and otherwise a new
 * record is built from the jar. A refused name or a failed status call ends the whole scan, while
 * entries of unwanted kinds are just skipped.
 */
#include "content/mod_scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <unordered_map>

#include "content/file_stamp.hpp"
#include "content/instance_caches.hpp"
#include "content/mod_jar.hpp"
#include "content/mods_folder.hpp"
#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "state/file_safety.hpp"
#include "state/folder_entries.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

// The comparison is case-sensitive, so foo.JAR is not a mod file.
bool is_mod_file_name(std::string_view name) {
  return name.ends_with(".jar") || name.ends_with(".jar.disabled");
}

}  // namespace

Result<std::vector<LocalMod>> scan_local_mods(state::AppState& state, std::string_view instance_id,
                                              const std::vector<LocalMod>& known_rows) {
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  const std::filesystem::path game_dir = instance->game_dir;
  auto mods_dir = state::confine_relative_path(game_dir, "mods");
  if (!mods_dir) return fail(std::move(mods_dir.error()));

  struct stat folder {};
  // Any stat failure gives an empty list. A plain file called mods passes this test, and the
  // folder walk then reports the error.
  if (::stat(mods_dir->c_str(), &folder) != 0) return std::vector<LocalMod>{};

  // Later records win when the cache repeats a file name.
  std::vector<LocalMod> cached = load_inventory_cache(state.data_dir, instance_id);
  // Keys and pointers refer into cached, so that vector must stay alive and unchanged while the
  // map is used.
  std::unordered_map<std::string_view, const LocalMod*> cache_by_file;
  for (const auto& record : cached) cache_by_file[record.file] = &record;

  std::vector<LocalMod> mods;
  Q_TRY(state::for_each_folder_entry(*mods_dir, kModScanMaxEntries, [&](int folder_fd, std::string_view raw) -> Status {
    std::string name = utf8_lossy(raw);
    if (!is_mod_file_name(name)) return ok();
    // A link is skipped below rather than refused.
    if (auto checked = check_mods_entry_name(game_dir, name); !checked) return fail(std::move(checked.error()));

    // The system call needs the raw bytes with a terminating null; name may differ from them after
    // the lossy conversion.
    const std::string stored(raw);
    struct stat own {};
    if (::fstatat(folder_fd, stored.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_system_error());
    // FIFOs and other special files get past this test and are listed; they are kept from being
    // opened further down.
    if (S_ISDIR(own.st_mode) || S_ISLNK(own.st_mode) || static_cast<std::uint64_t>(own.st_size) > kModMaxJarBytes) {
      return ok();
    }

    std::string stamp = file_stamp(own);
    if (auto hit = cache_by_file.find(name); hit != cache_by_file.end() && hit->second->stamp == stamp) {
      mods.push_back(*hit->second);
      return ok();
    }
    if (auto known = std::ranges::find_if(known_rows,
                                          [&](const LocalMod& row) { return row.file == name && row.stamp == stamp; });
        known != known_rows.end()) {
      mods.push_back(*known);
      return ok();
    }

    LocalMod mod;
    // The suffix has to be read before name is moved from on the next line.
    mod.enabled = !name.ends_with(".disabled");
    mod.file = std::move(name);
    mod.stamp = std::move(stamp);
    // Only regular files are opened: a FIFO named like a jar would block the scan.
    if (S_ISREG(own.st_mode)) read_mod_jar_metadata(*mods_dir / stored, mod);
    mods.push_back(std::move(mod));
    return ok();
  }));

  std::ranges::stable_sort(mods, {}, &LocalMod::file);
  return mods;
}

}  // namespace quendari::content
