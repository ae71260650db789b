/*
 * Stores one update package on disk together with a JSON record describing it, and beside them a
 * record of the last failure. The package record marks a complete cache: it is written after the
 * package and removed before it, so an interruption leaves at worst a package without a record,
 * which loads as an empty cache. Loading goes from the folder to the record, then to the feed
 * rules, and last to the package's type and size; it does not read the package's bytes.
 */
#include "update/update_cache.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/clock.hpp"
#include "core/product.hpp"
#include "core/utf8.hpp"
#include "state/file_safety.hpp"

namespace quendari::update {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDirUnusable = "更新缓存目录不可用，请检查应用数据目录。";
constexpr const char* kDirUnreadable = "无法读取更新缓存目录";
constexpr std::size_t kMaxErrorChars = 2048;

}  // namespace

Result<CacheDir> update_cache_dir(const fs::path& data_dir, bool create) {
  const fs::path path = data_dir / "software-updates";
  // The stat data comes from lstat, so a link to a folder counts as a link and is refused. Both
  // the folder found and the folder just created pass through here.
  auto judge = [&](const struct stat& st) -> Result<CacheDir> {
    if (!S_ISDIR(st.st_mode)) return fail(kDirUnusable);
    return CacheDir{path, true};
  };
  struct stat st {};
  // Looked at before creating, because create_directories is content with a link that leads to a
  // folder.
  if (::lstat(path.c_str(), &st) == 0) return judge(st);
  if (errno != ENOENT) return fail(kDirUnreadable);
  if (!create) return CacheDir{path, false};
  std::error_code error;
  fs::create_directories(path, error);
  // Something may have appeared at the path since the first lstat; the second one judges what it
  // is.
  if (error && error != std::errc::file_exists) return fail("无法创建更新缓存目录");
  if (::lstat(path.c_str(), &st) != 0) return fail(kDirUnreadable);
  return judge(st);
}

fs::path update_manifest_path(const fs::path& data_dir) { return data_dir / "software-updates" / "ready.json"; }
fs::path update_package_path(const fs::path& data_dir) { return data_dir / "software-updates" / "package.bin"; }
fs::path update_error_path(const fs::path& data_dir) { return data_dir / "software-updates" / "last-error.json"; }

Status remove_update_cache_file(const fs::path& path) {
  // unlink removes a link itself, never its target, and fails on a folder.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail("无法清理本机更新缓存，请检查应用数据目录权限。");
  return ok();
}

Status clear_update_cache(const fs::path& data_dir) {
  auto dir = update_cache_dir(data_dir, false);
  if (!dir) return fail(dir.error());
  if (!dir->exists) return ok();
  // Stops here on failure, before the package is touched, so no record is left pointing at a
  // package that is gone.
  Q_TRY(remove_update_cache_file(update_manifest_path(data_dir)));
  return remove_update_cache_file(update_package_path(data_dir));
}

Result<std::optional<CachedUpdate>> load_cached_update(const fs::path& data_dir) {
  auto dir = update_cache_dir(data_dir, false);
  if (!dir) return fail(dir.error());
  if (!dir->exists) return std::optional<CachedUpdate>();
  auto bytes = read_update_cache_file(update_manifest_path(data_dir), kRecordReadLimit);
  if (!bytes) return fail(bytes.error());
  // Two layers: an empty result is a failed read, an empty optional inside it is a missing file.
  if (!*bytes) return std::optional<CachedUpdate>();
  auto record = read_cached_update(**bytes);
  if (!record) return fail("本机更新信息已损坏，请重新检查更新。");
  auto check = validate_cached_update(*record);
  if (!check) return fail(check.error());
  // Judged against the running version on each load. Once 0.7.0 itself is running, a cached 0.7.0
  // is no longer newer and both files go; last-error.json stays.
  if (!check->available) {
    Q_TRY(clear_update_cache(data_dir));
    return std::optional<CachedUpdate>();
  }
  struct stat st {};
  if (::lstat(update_package_path(data_dir).c_str(), &st) != 0) return fail("更新包缓存缺失，请重新检查更新。");
  // A record of size 4 beside a package of 3 bytes ends here, as does a folder or link in the
  // package's place.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != record->size)
    return fail("更新包缓存不完整，请重新检查更新。");
  return std::optional<CachedUpdate>(std::move(*record));
}

Result<UpdateCheck> validate_cached_update(const CachedUpdate& record) {
  if (record.schema != 1 || record.platform != "linux" || record.arch != "x86_64" || record.size == 0 ||
      record.size > kMaxPackageBytes)
    return fail("本机更新缓存不适用于当前系统，请重新检查更新。");
  // The record goes through the same rules as a fresh feed, so its address must still be HTTPS and
  // its signature present when the version is newer. Fields not set here keep the defaults of
  // Feed.
  Feed feed;
  feed.latest_version = record.version;
  feed.download_url = record.url;
  feed.signature = record.signature;
  return evaluate_update_feed(feed, product::version);
}

CachedUpdate new_cached_update(const UpdateCheck& check, std::uint64_t size) {
  CachedUpdate record;
  record.version = check.latest_version;
  record.url = check.download_url;
  record.signature = check.signature;
  record.size = size;
  return record;
}

// Compares exact texts. This works because new_cached_update copies the normalised values of a
// check: a feed that says "v0.7.0" still matches a record of 0.7.0.
bool cached_update_matches(const CachedUpdate& record, const UpdateCheck& check) {
  return record.version == check.latest_version && record.url == check.download_url &&
         record.signature == check.signature;
}

Result<std::optional<UpdateFailure>> write_update_cache(const fs::path& data_dir, const CachedUpdate& record,
                                                        std::string_view bytes) {
  Q_TRY(update_cache_dir(data_dir, true));
  // The old record must go before the package is replaced; otherwise a failure in between would
  // leave it describing bytes it was not written for.
  Q_TRY(remove_update_cache_file(update_manifest_path(data_dir)));
  if (!state::write_file_atomically(update_package_path(data_dir), bytes))
    return fail("更新包未能保存，请检查磁盘空间和目录权限。");
  if (!state::write_file_atomically(update_manifest_path(data_dir), cached_update_text(record)))
    return fail("更新信息未能保存，请检查目录权限。");
  return keep_install_failure(data_dir, record.version);
}

Result<std::optional<UpdateFailure>> load_update_failure(const fs::path& data_dir) {
  auto dir = update_cache_dir(data_dir, false);
  if (!dir) return fail(dir.error());
  if (!dir->exists) return std::optional<UpdateFailure>();
  auto bytes = read_update_cache_file(update_error_path(data_dir), kRecordReadLimit);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return std::optional<UpdateFailure>();
  auto record = read_update_failure(**bytes);
  if (!record) return fail("更新错误记录已损坏，请重新检查更新。");
  return std::optional<UpdateFailure>(std::move(*record));
}

Result<std::optional<UpdateFailure>> keep_install_failure(const fs::path& data_dir, std::string_view version) {
  auto record = load_update_failure(data_dir);
  // A record that cannot be read or has no version does not match either, so it is removed like an
  // outdated one.
  if (record && *record && (*record)->operation == "install" && (*record)->version == version) return record;
  Q_TRY(remove_update_cache_file(update_error_path(data_dir)));
  return std::optional<UpdateFailure>();
}

Status save_update_failure(const fs::path& data_dir, const std::optional<std::string>& version, bool silent,
                           std::string_view error, std::string_view operation) {
  Q_TRY(update_cache_dir(data_dir, true));
  // Made valid UTF-8 before the cut, which counts characters, not bytes: 3000 characters of three
  // bytes each are stored as 2048 characters, 6144 bytes.
  UpdateFailure record{version, silent, std::string(utf8_prefix(utf8_lossy(error), kMaxErrorChars)), unix_secs_now(),
                       std::string(operation)};
  if (!state::write_file_atomically(update_error_path(data_dir), update_failure_text(record)))
    return fail("更新错误记录未能保存，请检查目录权限。");
  return ok();
}

}  // namespace quendari::update
