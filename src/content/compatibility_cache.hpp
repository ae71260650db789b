#pragma once
// Whether a Modrinth project has a version for an instance, remembered for
// five minutes across every catalogue search of the process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/guarded.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

// A version record when one fits, nothing when Modrinth has none.
using Compatibility = std::optional<nlohmann::json>;

inline constexpr std::uint64_t kCompatibilityFreshSecs = 299;
inline constexpr std::size_t kCompatibilityMaxEntries = 512;

class CompatibilityCache {
 public:
  // "<kind>:<project>:<game version>:<loaders joined by ,>"
  static std::string key(std::string_view kind, std::string_view project_id, std::string_view game_version,
                         const std::vector<std::string>& loaders);

  // The stored outcome when it is at most 299 s old at `now` (a time in the
  // future counts as age 0); nothing else. Fails when the lock is broken.
  Result<std::optional<Compatibility>> lookup(const std::string& key, std::uint64_t now);
  // Above 512 entries the stale ones go first, then all; then the entry is stored.
  Status store(const std::string& key, std::uint64_t now, Compatibility outcome);

  std::size_t size();
  void clear();
  // Test seam: a broken lock.
  void mark_broken() { entries_.mark_broken(); }

 private:
  struct Entry {
    std::uint64_t checked_at = 0;
    Compatibility outcome;
  };
  Guarded<std::unordered_map<std::string, Entry>> entries_;
};

// The process's one cache (tests clear it between cases).
CompatibilityCache& process_compatibility_cache();

// The cached check, asking Modrinth for the project's versions when the cache
// has no fresh answer. A failure other than "no fitting version" stores nothing.
// The cache's lock is never held while Modrinth is asked.
Result<Compatibility> compatibility_cache(state::AppState& state, const net::Client& client, std::string_view kind,
                                          std::string_view project_id, std::string_view game_version,
                                          const std::vector<std::string>& loaders,
                                          CompatibilityCache& cache = process_compatibility_cache());

}  // namespace quendari::content
