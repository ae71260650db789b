/*
 * Names, finds and reads the two JSON cache files kept per instance. Both loaders take the same
 * path: build the file name from the identifier, read the text below a size limit, then parse it
 * strictly. A failure at any step gives an empty result, so callers cannot tell a damaged cache
 * from a missing one.
 */
#include "content/instance_caches.hpp"

#include <limits>

#include "content/bounded_file.hpp"
#include "content/strict_record.hpp"
#include "net/file_digest.hpp"

namespace quendari::content {

namespace {

// Both limits are exclusive: a file of exactly 2 MiB is already refused.
constexpr std::uint64_t kInventoryCacheLimit = 2 * 1024 * 1024;
constexpr std::uint64_t kUpdateCacheLimit = 4 * 1024 * 1024;

}  // namespace

// The name is always 40 hex digits plus ".json", so no character of the identifier, such as a
// slash, reaches the path.
std::string instance_cache_file_name(std::string_view instance_id) {
  net::Sha1Stream sha1;
  sha1.update(instance_id);
  return sha1.hex() + ".json";
}

std::filesystem::path inventory_cache_path(const std::filesystem::path& data_dir, std::string_view instance_id) {
  return data_dir / "cache" / "mod-catalog" / instance_cache_file_name(instance_id);
}

std::vector<LocalMod> load_inventory_cache(const std::filesystem::path& data_dir, std::string_view instance_id) {
  auto text = read_file_below(inventory_cache_path(data_dir, instance_id), kInventoryCacheLimit);
  if (!text) return {};
  auto mods = read_local_mod_list(*text);
  if (!mods) return {};
  return std::move(*mods);
}

std::filesystem::path update_cache_path(const std::filesystem::path& data_dir, std::string_view instance_id) {
  return data_dir / "cache" / "mod-updates" / instance_cache_file_name(instance_id);
}

// Unlike `load_update_cache`, this keeps the reason for a refusal.
Result<Cache> read_update_cache(std::string_view text) {
  return read_whole_text(text, [](state::StrictJsonReader& r) {
    // The position of a key here is the index `i` below, and both bits set make both keys
    // required. Reordering the keys means changing the `i == 0` test too.
    static constexpr RecordKeys<2> keys{"checked_at", "rows"};
    Cache cache;
    read_record(r, "struct Cache", keys, std::bitset<2>("11"), [&](std::size_t i) {
      if (i == 0) {
        cache.checked_at = r.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
        return;
      }
      cache.rows.clear();
      r.begin_list("a sequence");
      while (r.next_element()) cache.rows.push_back(read_local_mod(r));
      r.end_list();
    });
    return cache;
  });
}

Cache load_update_cache(const std::filesystem::path& data_dir, std::string_view instance_id) {
  auto text = read_file_below(update_cache_path(data_dir, instance_id), kUpdateCacheLimit);
  if (!text) return {};
  auto cache = read_update_cache(*text);
  if (!cache) return {};
  return std::move(*cache);
}

}  // namespace quendari::content
