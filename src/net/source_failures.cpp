#include "net/source_failures.hpp"

#include <algorithm>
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
}

std::vector<std::string> order_sources_by_failures(std::vector<std::string> urls, const Clock& clock) {
  auto table = failed_sources().lock();
  if (!table) return urls;
  auto failing = [&](const std::string& url) {
    auto found = (**table).find(source_failure_key(url));
    return found != (**table).end() && found->second > unix_secs_from(clock.now());
  };
  std::stable_partition(urls.begin(), urls.end(), [&](const std::string& url) { return !failing(url); });
  return urls;
}

}  // namespace quendari::net
