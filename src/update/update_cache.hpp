#pragma once
// The update cache: the folder "software-updates" in the data folder with the
// verified package, its record and the record of the last failed operation.
// Every function here blocks on the disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/update_cache_file.hpp"
#include "update/update_check.hpp"
#include "update/update_records.hpp"

namespace quendari::update {

inline constexpr std::uint64_t kRecordReadLimit = 131072;
inline constexpr std::uint64_t kMaxPackageBytes = 134217728;

struct CacheDir {
  std::filesystem::path path;
  bool exists = false;
};

Result<CacheDir> update_cache_dir(const std::filesystem::path& data_dir, bool create);
std::filesystem::path update_manifest_path(const std::filesystem::path& data_dir);
std::filesystem::path update_package_path(const std::filesystem::path& data_dir);
std::filesystem::path update_error_path(const std::filesystem::path& data_dir);

// A file that does not exist counts as removed.
Status remove_update_cache_file(const std::filesystem::path& path);
// ready.json, then package.bin.
Status clear_update_cache(const std::filesystem::path& data_dir);

// The cached package's record when a usable package is cached; a cache of a
// version not newer than the running one is cleared.
Result<std::optional<CachedUpdate>> load_cached_update(const std::filesystem::path& data_dir);
// The check that describes the cached record.
Result<UpdateCheck> validate_cached_update(const CachedUpdate& record);
CachedUpdate new_cached_update(const UpdateCheck& check, std::uint64_t size);
bool cached_update_matches(const CachedUpdate& record, const UpdateCheck& check);
// Writes package.bin and then ready.json; answers the kept failure record.
Result<std::optional<UpdateFailure>> write_update_cache(const std::filesystem::path& data_dir,
                                                        const CachedUpdate& record, std::string_view bytes);

Result<std::optional<UpdateFailure>> load_update_failure(const std::filesystem::path& data_dir);
// Keeps last-error.json only when it records a failed install of `version`.
Result<std::optional<UpdateFailure>> keep_install_failure(const std::filesystem::path& data_dir,
                                                          std::string_view version);
// Writes last-error.json (the text cut to 2,048 characters).
Status save_update_failure(const std::filesystem::path& data_dir, const std::optional<std::string>& version,
                           bool silent, std::string_view error, std::string_view operation);

}  // namespace quendari::update
