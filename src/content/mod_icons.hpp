#pragma once
// Icons of Modrinth projects from the catalogue's CDN, kept in a cache in the
// data folder: every address is checked against the one trusted host, every
// downloaded byte by its content, and SVG only when it can run or load nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

inline constexpr std::string_view kIconHost = "cdn.modrinth.com";
inline constexpr std::size_t kMaxIconSources = 16;
inline constexpr std::uint64_t kMaxRemoteIconBytes = 262'144;
inline constexpr std::uint64_t kIconFreshSeconds = 1'209'600;
inline constexpr std::uint64_t kModIconCacheMaxBytes = 50'331'648;

struct Cached {
  std::string url;
  std::string mime;
  std::uint64_t checked_at = 0;
  std::string data;  // Base64 of the icon bytes
};

Result<std::vector<std::string>> filter_icon_sources(const std::vector<std::string>& sources);
bool check_icon_source(std::string_view address);
std::optional<std::string> sniff_icon_image(std::string_view bytes);
std::filesystem::path icon_cache_path(const std::filesystem::path& data_dir, std::string_view address);
std::optional<Cached> read_cached_icon(const std::filesystem::path& data_dir, std::string_view address);
std::pair<std::string, std::string> cached_icon_url(const Cached& cached);
void prune_mod_icon_cache(const std::filesystem::path& data_dir);

// The compact JSON form of a cache entry, keys in declaration order.
std::string write_cached_icon(const Cached& cached);

Result<nlohmann::ordered_json> mod_icons_cached_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> mod_icons_refresh_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::content
