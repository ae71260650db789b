/*
 * Lists the mods, resource packs or shader packs an instance has installed and turns the list into
 * JSON for the interface. Mods are left to scan_local_mods; packs are read from their folder and
 * matched by name and stamp against the inventory cache, which restores their Modrinth identity
 * without opening them. write_catalog_cache stores such a list for later scans, and the scan looks
 * it up under catalog_cache_key. The commands check state and arguments first, then scan and
 * convert.
 */
#include "content/catalog_inventory.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "content/catalog_args.hpp"
#include "content/catalog_kinds.hpp"
#include "content/file_stamp.hpp"
#include "content/instance_caches.hpp"
#include "content/mod_scan.hpp"
#include "core/unicode_lower.hpp"
#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "state/file_safety.hpp"
#include "state/folder_entries.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

Result<std::vector<LocalMod>> scan_content_folder(state::AppState& state, std::string_view instance_id,
                                                  std::string_view kind) {
  if (kind == "mods") return scan_local_mods(state, instance_id);
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  std::string_view folder_name;
  if (kind == "resources") {
    folder_name = "resourcepacks";
  } else if (kind == "shaders") {
    folder_name = "shaderpacks";
  } else {
    // The inventory command validates the kind before it gets here, so this answer is for direct
    // callers.
    return fail("未知内容类型");
  }
  auto folder = state::confine_relative_path(instance->game_dir, folder_name);
  if (!folder) return fail(std::move(folder.error()));
  struct stat folder_stat {};
  // A failed stat counts as no packs rather than an error, because an instance may never have had
  // this folder.
  if (::stat(folder->c_str(), &folder_stat) != 0) return std::vector<LocalMod>{};

  const std::vector<LocalMod> cached = load_inventory_cache(state.data_dir, catalog_cache_key(instance_id, kind));
  std::vector<LocalMod> packs;
  Q_TRY(state::for_each_folder_entry(*folder, kPackScanMaxEntries, [&](int folder_fd, std::string_view raw) -> Status {
    struct stat own {};
    // Looks the entry up relative to the open folder and without following links, so a link to a
    // zip is seen as a link and dropped by the next check. The name is copied into a std::string
    // because a string_view need not end in a null byte.
    if (::fstatat(folder_fd, std::string(raw).c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_system_error());
    // Only regular files: the install hashes what is listed, and a FIFO,
    // socket or device would block it or read something that is no pack.
    if (!S_ISREG(own.st_mode)) return ok();
    std::string name = utf8_lossy(raw);
    // The limit is inclusive: 536870912 bytes are accepted and one more is not. Skipped entries
    // return ok so that the scan goes on.
    if (!unicode_lower(name).ends_with(".zip") || static_cast<std::uint64_t>(own.st_size) > kPackMaxBytes) return ok();

    std::string stamp = file_stamp(own);
    // A replaced or touched file has a new stamp and must not inherit the old identity, so the
    // name alone is not enough.
    const auto known = std::ranges::find_if(
        cached, [&](const LocalMod& record) { return record.file == name && record.stamp == stamp; });
    if (known != cached.end()) {
      packs.push_back(*known);
      return ok();
    }
    // A pack without a cached record keeps its hash and project fields empty. It can be marked
    // enabled outright, because a name ending in ".zip.disabled" was filtered out above.
    LocalMod pack;
    pack.file = std::move(name);
    pack.enabled = true;
    pack.stamp = std::move(stamp);
    packs.push_back(std::move(pack));
    return ok();
  }));
  return packs;
}

Status write_catalog_cache(const std::filesystem::path& data_dir, std::string_view key,
                           const std::vector<LocalMod>& mods) {
  std::string text;
  write_local_mod_list_json(mods, text);
  return state::write_file_atomically(inventory_cache_path(data_dir, key), text);
}

// Goes through the same writer as the cache, so both share one record format. Parsing into
// ordered_json keeps the fields in the order they were written.
nlohmann::ordered_json local_mod_list_value(const std::vector<LocalMod>& mods) {
  std::string text;
  write_local_mod_list_json(mods, text);
  return nlohmann::ordered_json::parse(text);
}

Result<nlohmann::ordered_json> mod_catalog_inventory_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready_state(ctx);
  if (!state) return fail(std::move(state.error()));
  auto id = text_argument(args, "mod_catalog_inventory", "id");
  if (!id) return fail(std::move(id.error()));
  auto mods = scan_local_mods(**state, *id);
  if (!mods) return fail(std::move(mods.error()));
  return local_mod_list_value(*mods);
}

Result<nlohmann::ordered_json> content_catalog_inventory_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready_state(ctx);
  if (!state) return fail(std::move(state.error()));
  auto id = text_argument(args, "content_catalog_inventory", "id");
  if (!id) return fail(std::move(id.error()));
  auto kind = text_argument(args, "content_catalog_inventory", "kind");
  if (!kind) return fail(std::move(kind.error()));
  // Used purely as a check: the project type it returns is dropped, and the scan below takes the
  // original kind.
  Q_TRY(catalog_content_kind(*kind));
  auto list = scan_content_folder(**state, *id, *kind);
  if (!list) return fail(std::move(list.error()));
  return local_mod_list_value(*list);
}

}  // namespace quendari::content
