/*
 * Keeps scanned candidates under their keys with the time they were stored, and hands back copies
 * while they are younger than 900 s; both methods hold the lock of entries_ and take the clock
 * from the caller.
 */
#include "import/scan_store.hpp"

#include <unordered_set>

namespace quendari::import {
namespace {

// A clock that stepped back counts as no time passed.
bool expired(std::uint64_t stored_at, std::uint64_t now) {
  const std::uint64_t age = now > stored_at ? now - stored_at : 0;
  return age >= kScanEntryLifeSecs;
}

}  // namespace

Status ScanStore::store(const std::vector<Candidate>& candidates, std::uint64_t now) {
  auto entries = entries_.lock();
  if (!entries) return fail("导入扫描状态锁定失败");
  auto& table = **entries;
  std::erase_if(table, [&](const auto& item) { return expired(item.second.stored_at, now); });
  // The sum counts a key that is about to be replaced twice, so a repeated scan of 160 candidates
  // (160 + 160 = 320) clears the table first.
  if (!table.empty() && table.size() + candidates.size() > kScanStoreMaxEntries) table.clear();
  for (const auto& c : candidates) table.insert_or_assign(c.key, Entry{now, c});
  return ok();
}

Result<std::vector<Candidate>> ScanStore::select(const std::vector<std::string>& keys, std::uint64_t now) {
  auto entries = entries_.lock();
  if (!entries) return fail("来源记录读取失败");
  std::unordered_set<std::string> seen;
  std::vector<Candidate> chosen;
  for (const auto& key : keys) {
    if (!seen.insert(key).second) return fail(kScanRepeatedKey);
    auto it = (*entries)->find(key);
    // One missing or expired key fails the whole selection.
    if (it == (*entries)->end() || expired(it->second.stored_at, now)) return fail(kScanExpired);
    chosen.push_back(it->second.candidate);
  }
  return chosen;
}

}  // namespace quendari::import
