#pragma once
// The list of Java runtimes the settings page offers, kept for two minutes so
// that opening the page again costs nothing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/guarded.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

inline constexpr std::uint64_t kJavaListFreshSeconds = 120;
inline constexpr std::size_t kMaxConcurrentJavaProbes = 4;

struct JavaInstallation {
  std::string path;
  std::uint64_t major = 0;
  bool operator==(const JavaInstallation&) const = default;
};

struct JavaListCacheEntry {
  std::uint64_t scanned_at = 0;  // Unix seconds; 0 before the first scan
  std::vector<JavaInstallation> list;
};

// One per process, registered on the application; never written to disk.
struct JavaListCache {
  Guarded<JavaListCacheEntry> entry;
};

// Probes `candidates`, at most four at a time, and keeps those with a major,
// sorted by major (newest first) and then by path.
std::vector<JavaInstallation> probe_java_candidates(const std::vector<std::filesystem::path>& candidates,
                                                    std::chrono::milliseconds probe_limit);

// The cached list while it is fresh, unless `refresh`; otherwise a new scan.
Result<std::vector<JavaInstallation>> list_java_installations(state::AppState& state, JavaListCache& cache,
                                                              bool refresh);

}  // namespace quendari::install
