#pragma once
// The per-instance cache files of the mod lists: the inventory written by the
// catalogue and the findings of the background update check.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "content/local_mod.hpp"

namespace quendari::content {

// "<sha1 of the identifier's UTF-8 bytes>.json": the file name of an instance
// in either cache folder.
std::string instance_cache_file_name(std::string_view instance_id);

// cache/mod-catalog/<id hash>.json
std::filesystem::path inventory_cache_path(const std::filesystem::path& data_dir, std::string_view instance_id);

// The cached inventory; empty when the file is missing, 2 MiB or larger, or
// not exactly an array of records.
std::vector<LocalMod> load_inventory_cache(const std::filesystem::path& data_dir, std::string_view instance_id);

// What the background update check recorded for one instance.
struct Cache {
  std::uint64_t checked_at = 0;  // seconds since 1970
  std::vector<LocalMod> rows;
  bool operator==(const Cache&) const = default;
};

// cache/mod-updates/<id hash>.json
std::filesystem::path update_cache_path(const std::filesystem::path& data_dir, std::string_view instance_id);

// The recorded findings; the default Cache when the file is missing, 4 MiB or
// larger, or not exactly an object of that form.
Cache load_update_cache(const std::filesystem::path& data_dir, std::string_view instance_id);

// The update cache's reader on a text (the strict reader's refusal on failure).
Result<Cache> read_update_cache(std::string_view text);

}  // namespace quendari::content
