#pragma once
// Thumbnails of resource and shader packs: the pack's own icon (in a folder
// or inside an archive), checked, shrunk to 64 pixels and kept in a cache
// keyed by the pack's path, size and modification time.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

inline constexpr std::size_t kMaxPackIconNames = 8;
inline constexpr std::size_t kPackIconCacheMaxFiles = 256;
inline constexpr std::uint64_t kPackIconCacheMaxBytes = 8'388'608;

// "resources" → "resourcepacks", "shaders" → "shaderpacks".
Result<std::string_view> pack_icon_folder(std::string_view kind);

// The icon entry of a pack archive among its entry names, in archive order.
std::optional<std::string> archive_icon_entry(const std::vector<std::string>& entry_names);

// The icon's bytes of a pack folder or archive, or nothing.
std::optional<std::string> find_pack_icon(const std::filesystem::path& pack);

// SHA-256 of the pack's path, size, modification time (and a folder's icon
// files), as 64 hex digits; nothing for a pack modified before 1970.
std::optional<std::string> pack_icon_key(const std::filesystem::path& pack);

// Keeps the cache within 256 files and 8 MiB, the oldest going first.
void prune_pack_icon_cache(const std::filesystem::path& folder);

// (name, data URL or nothing) per name, in order.
std::vector<std::pair<std::string, std::optional<std::string>>> read_pack_icons(
    const std::vector<std::string>& names, std::string_view folder, const std::filesystem::path& game_dir,
    const std::filesystem::path& data_dir);

// pack_icons: arguments `id`, `kind`, `names`.
Result<nlohmann::ordered_json> pack_icons_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::content
