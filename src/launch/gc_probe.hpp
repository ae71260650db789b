#pragma once
// The collector probe and its cache, runtime/gc-capabilities.json: one short
// start of the very Java that will run the game, with the chosen flags, its
// outcome remembered per Java file, version and argument list.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::state {
struct AppState;
}

namespace quendari::launch {

using GcProbeCache = std::map<std::string, bool>;

inline constexpr std::size_t kGcProbeCacheMaxEntries = 32;
inline constexpr std::uint64_t kGcProbeCacheMaxBytes = 65536;

std::string gc_probe_key(const std::filesystem::path& java, std::uint32_t java_major,
                         const std::vector<std::string>& args);

// Anything but {"entries": {key: bool, ...}} reads as an empty cache.
GcProbeCache read_gc_probe_cache(std::string_view text);
// Compact, keys ascending.
std::string write_gc_probe_cache(const GcProbeCache& cache);

enum class ProbeOutcome { passed, failed, not_run };
// Starts `java args -Xms16M -Xmx64M -version` in `work_dir` without the Java
// option variables; stopped (its whole group) after `limit`.
ProbeOutcome probe_gc_capability(const std::filesystem::path& java, const std::vector<std::string>& args,
                                 const std::filesystem::path& work_dir, std::chrono::milliseconds limit);

// From the cache, or by a probe whose completed result is then cached.
bool gc_capability(state::AppState& state, const std::filesystem::path& java, std::uint32_t java_major,
                   const std::vector<std::string>& args);

}  // namespace quendari::launch
