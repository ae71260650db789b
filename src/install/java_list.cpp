/*
 * Finds Java runtimes, asks each for its major version and caches the sorted result. A fresh cache
 * answers at once; otherwise the configured path is read, the scan runs on a blocking worker, a
 * few threads probe the candidates and the cache is overwritten. No lock is held while scanning or
 * probing, so callers that meet a stale cache together each scan, and the last to finish sets the
 * entry.
 */
#include "install/java_list.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "core/clock.hpp"
#include "install/java_discovery.hpp"
#include "install/java_probe.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

constexpr const char* kListLockFailed = "Java 列表锁定失败";

bool is_fresh(std::uint64_t scanned_at, std::uint64_t now) {
  // A clock that was set back gives age 0, so the entry counts as fresh instead of the subtraction
  // wrapping around. Scanned at 1000, it is fresh at 1119 and stale at 1120.
  const std::uint64_t age = now > scanned_at ? now - scanned_at : 0;
  return age < kJavaListFreshSeconds;
}

// The scan walks folders and may take a while: it runs on a blocking worker
// while the caller's task only waits.
Result<std::vector<fs::path>> scan_on_worker(std::string configured_java, fs::path data_dir) {
  // Shared, because a promise cannot be copied and a lambda owning one could not be either.
  auto promise = std::make_shared<std::promise<std::vector<fs::path>>>();
  auto result = promise->get_future();
  runtime::spawn_blocking([promise, configured_java = std::move(configured_java), data_dir = std::move(data_dir)] {
    try {
      promise->set_value(scan_java_candidates(configured_java, data_dir));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    return result.get();
  } catch (...) {
    return fail("Java 检测中断");
  }
}

}  // namespace

std::vector<JavaInstallation> probe_java_candidates(const std::vector<fs::path>& candidates,
                                                    std::chrono::milliseconds probe_limit) {
  // 0 means no usable Java. Each worker writes only the slots it has taken, so the vector needs no
  // lock.
  std::vector<std::uint64_t> majors(candidates.size(), 0);
  std::atomic<std::size_t> next{0};
  {
    // Each worker takes the next candidate in scan order when its probe ends.
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < std::min(kMaxConcurrentJavaProbes, candidates.size()); ++i) {
      workers.emplace_back([&] {
        // The atomic counter hands out each index once; a worker stops when its number is past the
        // end.
        for (std::size_t at = next++; at < candidates.size(); at = next++) {
          majors[at] = java_major_version(candidates[at], probe_limit);
        }
      });
    }
  }
  // The threads were joined when the block above closed, so all majors are final here.
  std::vector<JavaInstallation> list;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (majors[i] != 0) list.push_back({state::display_path(candidates[i]), majors[i]});
  }
  std::sort(list.begin(), list.end(), [](const JavaInstallation& a, const JavaInstallation& b) {
    if (a.major != b.major) return a.major > b.major;
    return a.path < b.path;
  });
  return list;
}

Result<std::vector<JavaInstallation>> list_java_installations(state::AppState& state, JavaListCache& cache,
                                                              bool refresh) {
  if (!refresh) {
    auto entry = cache.entry.lock();
    if (!entry) return fail(kListLockFailed);
    if (is_fresh((*entry)->scanned_at, unix_secs_from(state.clock->now()))) return (*entry)->list;
  }
  std::string configured_java;
  {
    auto config = state.config.lock();
    if (!config) return fail("读取 Java 设置失败");
    configured_java = (*config)->settings.java_path;
  }
  auto candidates = scan_on_worker(std::move(configured_java), state.data_dir);
  if (!candidates) return fail(std::move(candidates.error()));
  auto list = probe_java_candidates(*candidates, state.timeouts.java_probe);

  // Reached only after a successful scan, so a failed one leaves the old entry. The time is read
  // anew, and freshness counts from the end of the probing.
  auto entry = cache.entry.lock();
  if (!entry) return fail(kListLockFailed);
  (*entry)->scanned_at = unix_secs_from(state.clock->now());
  (*entry)->list = list;
  return list;
}

}  // namespace quendari::install
