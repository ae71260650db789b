/*
 * Answers whether a project fits a game version and loader set, asking Modrinth when no fresh
 * answer is held in memory. The free function builds the key, tries a lookup, makes the request on
 * a miss and stores what it learned. An empty outcome is an answer too and is remembered like a
 * found version. Callers using the default argument share the process-wide instance, whose map is
 * reached through its lock.
 */
#include "content/compatibility_cache.hpp"

#include <unordered_map>

#include "content/modrinth_projects.hpp"
#include "core/clock.hpp"

namespace quendari::content {

namespace {

constexpr const char* kCacheLockFailed = "目录缓存锁定失败";

// Unsigned subtraction would wrap to a huge age if the clock were set back, so a later checked_at
// gives 0.
std::uint64_t age(std::uint64_t checked_at, std::uint64_t now) { return now > checked_at ? now - checked_at : 0; }

}  // namespace

std::string CompatibilityCache::key(std::string_view kind, std::string_view project_id, std::string_view game_version,
                                    const std::vector<std::string>& loaders) {
  // Loader order is part of the key: fabric,quilt and quilt,fabric are separate entries.
  std::string joined;
  for (std::size_t i = 0; i < loaders.size(); ++i) {
    if (i) joined += ',';
    joined += loaders[i];
  }
  std::string key(kind);
  key += ':';
  key += project_id;
  key += ':';
  key += game_version;
  key += ':';
  key += joined;
  return key;
}

Result<std::optional<Compatibility>> CompatibilityCache::lookup(const std::string& key, std::uint64_t now) {
  auto entries = entries_.lock();
  if (!entries) return fail(kCacheLockFailed);
  auto it = (*entries)->find(key);
  // An age of 299 is a hit and 300 a miss. A stale entry stays in the map until store replaces or
  // removes it.
  if (it == (*entries)->end() || age(it->second.checked_at, now) > kCompatibilityFreshSecs)
    return std::optional<Compatibility>();
  return std::optional<Compatibility>(it->second.outcome);
}

Status CompatibilityCache::store(const std::string& key, std::uint64_t now, Compatibility outcome) {
  auto entries = entries_.lock();
  if (!entries) return fail(kCacheLockFailed);
  auto& map = **entries;
  // The size is tested before the insert, so a map of 512 still takes a new key and holds 513.
  if (map.size() > kCompatibilityMaxEntries) {
    std::erase_if(map, [&](const auto& item) { return age(item.second.checked_at, now) > kCompatibilityFreshSecs; });
    if (map.size() > kCompatibilityMaxEntries) map.clear();
  }
  map.insert_or_assign(key, Entry{now, std::move(outcome)});
  return ok();
}

std::size_t CompatibilityCache::size() {
  auto entries = entries_.lock();
  return entries ? (*entries)->size() : 0;
}

void CompatibilityCache::clear() {
  if (auto entries = entries_.lock()) (*entries)->clear();
}

CompatibilityCache& process_compatibility_cache() {
  static CompatibilityCache cache;
  return cache;
}

Result<Compatibility> compatibility_cache(state::AppState& state, const net::Client& client, std::string_view kind,
                                          std::string_view project_id, std::string_view game_version,
                                          const std::vector<std::string>& loaders, CompatibilityCache& cache) {
  const std::string key = CompatibilityCache::key(kind, project_id, game_version, loaders);
  auto cached = cache.lookup(key, unix_secs_from(state.clock->now()));
  if (!cached) return fail(std::move(cached.error()));
  // The outer optional says whether there was a fresh entry, the inner one whether a version fits;
  // a cached "none" returns here without a request.
  if (*cached) return std::move(**cached);

  Compatibility outcome;
  auto version = modrinth_project_versions(client, project_id, game_version, loaders, kind);
  // An error that starts with the prefix below means no version fits: outcome stays empty and is
  // stored.
  if (version) {
    outcome = std::move(*version);
  } else if (!version.error().starts_with("没有适用于")) {
    return fail(std::move(version.error()));
  }
  // The time of storing, not of asking: the entry's age counts from now.
  Q_TRY(cache.store(key, unix_secs_from(state.clock->now()), outcome));
  return outcome;
}

}  // namespace quendari::content
