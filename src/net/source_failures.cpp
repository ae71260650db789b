#include "net/source_failures.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "core/guarded.hpp"
#include "net/url_origin.hpp"

namespace quendari::net {
namespace {

// Source key -> expiry (Unix seconds). Entries are never pruned: a past expiry
// simply stops counting.
Guarded<std::unordered_map<std::string, std::uint64_t>>& failed_sources() {
  static auto* table = new Guarded<std::unordered_map<std::string, std::uint64_t>>();
  return *table;
}

// Set once the first failure is recorded: until then every download of an
// installation can skip the table and its lock.
std::atomic<bool> any_failure_recorded{false};

}  // namespace

std::string source_failure_key(std::string_view url) { return origin_text(url); }

void record_source_failure(std::string_view url, std::string_view error, const Clock& clock) {
  if (error.find("HTTP 404") != std::string_view::npos || error.find("HTTP 400") != std::string_view::npos ||
      error.find("已取消") != std::string_view::npos)
    return;
  auto key = source_failure_key(url);
  auto table = failed_sources().lock();
  if (!table) return;
  (**table)[std::move(key)] = unix_secs_from(clock.now()) + SOURCE_FAILURE_SECONDS;
  any_failure_recorded.store(true, std::memory_order_release);
}

std::vector<std::string> order_sources_by_failures(std::vector<std::string> urls, const Clock& clock) {
  if (!any_failure_recorded.load(std::memory_order_acquire)) return urls;
  // The keys are worked out before the lock: many downloads ask at once.
  std::vector<std::string> keys;
  keys.reserve(urls.size());
  for (const auto& url : urls) keys.push_back(source_failure_key(url));
  const std::uint64_t now = unix_secs_from(clock.now());
  std::vector<bool> failing(urls.size(), false);
  {
    auto table = failed_sources().lock();
    if (!table) return urls;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto found = (**table).find(keys[i]);
      failing[i] = found != (**table).end() && found->second > now;
    }
  }
  std::vector<std::string> ordered;
  ordered.reserve(urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i)
    if (!failing[i]) ordered.push_back(std::move(urls[i]));
  for (std::size_t i = 0; i < urls.size(); ++i)
    if (failing[i]) ordered.push_back(std::move(urls[i]));
  return ordered;
}

}  // namespace quendari::net
