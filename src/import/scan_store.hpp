#pragma once
// The candidates of recent scans, kept in memory for 900 s. The import takes
// only keys found here, and imports the stored candidates rather than what the
// interface sends back.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/guarded.hpp"
#include "core/result.hpp"
#include "import/candidate.hpp"

namespace quendari::import {

inline constexpr std::uint64_t kScanEntryLifeSecs = 900;
// After a store the table holds at most this many entries.
inline constexpr std::size_t kScanStoreMaxEntries = 300;

inline constexpr const char* kScanExpired = "扫描结果已过期，请重新扫描。";
inline constexpr const char* kScanRepeatedKey = "请勿重复选择相同实例";

class ScanStore {
 public:
  // Drops expired entries; when what remains and the new candidates together
  // exceed the limit, drops the rest too; then stores the new ones at `now`.
  Status store(const std::vector<Candidate>& candidates, std::uint64_t now);
  // Copies of the stored candidates in the order of `keys`; the table is not
  // changed.
  Result<std::vector<Candidate>> select(const std::vector<std::string>& keys, std::uint64_t now);

  // Test seam: a holder that failed.
  void mark_broken() { entries_.mark_broken(); }

 private:
  struct Entry {
    std::uint64_t stored_at = 0;
    Candidate candidate;
  };
  Guarded<std::unordered_map<std::string, Entry>> entries_;
};

}  // namespace quendari::import
