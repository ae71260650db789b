#pragma once
// What an instance has installed of one catalogue kind, with the Modrinth
// identity the inventory cache remembers for unchanged files.
#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "content/local_mod.hpp"
#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

// At most this many entries of a pack folder are looked at, of any kind.
inline constexpr std::size_t kPackScanMaxEntries = 2000;
inline constexpr std::uint64_t kPackMaxBytes = 536'870'912;

// Mods: scan_local_mods. Packs: every regular ".zip" file (any letter case)
// of at most 512 MiB in listing order, taking the first cached record with the
// same name and stamp. A missing folder is an empty list. Reads directory
// metadata only; the cache is not written.
Result<std::vector<LocalMod>> scan_content_folder(state::AppState& state, std::string_view instance_id,
                                                  std::string_view kind);

// Replaces the inventory cache of `key` (catalog_cache_key) with the list.
Status write_catalog_cache(const std::filesystem::path& data_dir, std::string_view key,
                           const std::vector<LocalMod>& mods);

// The list as the JSON array the interface reads (records in field order).
nlohmann::ordered_json local_mod_list_value(const std::vector<LocalMod>& mods);

// Commands: `mod_catalog_inventory` {id} and `content_catalog_inventory` {id, kind}.
Result<nlohmann::ordered_json> mod_catalog_inventory_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> content_catalog_inventory_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::content
