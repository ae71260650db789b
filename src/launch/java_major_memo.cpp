/*
 * Answers a repeated question about a Java executable from a process-wide map, and otherwise runs
 * the probe and stores its nonzero answer. An executable that cannot be resolved or read by stat
 * is probed without being remembered.
 */
#include "launch/java_major_memo.hpp"

#include <map>
#include <optional>
#include <string>
#include <mutex>
#include <tuple>

#include <sys/stat.h>

#include "install/java_probe.hpp"

namespace quendari::launch {

namespace fs = std::filesystem;

namespace {

using Key = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>;

std::mutex memo_mutex;
std::map<Key, std::uint64_t> memo;

std::optional<Key> key_of(const fs::path& java) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(java, ec);
  if (ec) return std::nullopt;
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) return std::nullopt;
  return Key{canonical.string(), static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
             static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

std::uint64_t memoized_java_major(const fs::path& java, std::chrono::milliseconds limit) {
  const auto key = key_of(java);
  if (key) {
    std::lock_guard lock(memo_mutex);
    if (auto it = memo.find(*key); it != memo.end()) return it->second;
  }
  // Runs without the mutex, so a slow probe holds up no other caller; two threads that miss
  // together both probe and store under the same key.
  const std::uint64_t major = install::java_major_version(java, limit);
  if (key && major != 0) {
    std::lock_guard lock(memo_mutex);
    memo[*key] = major;
  }
  return major;
}

}  // namespace quendari::launch
