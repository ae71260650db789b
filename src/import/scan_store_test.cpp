/*
 * Checks how long stored candidates stay selectable, when a new scan pushes out older ones, and
 * which errors a broken holder gives. Times are plain numbers handed to the store, so every age is
 * a simple difference.
 */
#include "import/scan_store.hpp"

#include <gtest/gtest.h>

namespace quendari::import {
namespace {

std::vector<Candidate> candidates(const std::string& prefix, int count) {
  std::vector<Candidate> out;
  for (int i = 0; i < count; ++i) {
    Candidate c;
    c.key = prefix + std::to_string(i);
    c.name = c.version = "v" + std::to_string(i);
    out.push_back(c);
  }
  return out;
}

TEST(ScanStore, AnEntryLivesJustUnder900Seconds) {
  ScanStore store;
  ASSERT_TRUE(store.store(candidates("k", 2), 1000));
  // Age 1899 - 1000 = 899, the last usable second; 1900 below makes it 900. The keys are asked for
  // in reverse to show that the answer follows the request.
  auto chosen = store.select({"k1", "k0"}, 1899);
  ASSERT_TRUE(chosen);
  EXPECT_EQ((*chosen)[0].key, "k1");
  EXPECT_EQ((*chosen)[1].key, "k0");
  EXPECT_EQ(store.select({"k0"}, 1900), fail(kScanExpired));
  // A clock that stepped back counts as no time.
  EXPECT_TRUE(store.select({"k0"}, 10));
  EXPECT_EQ(store.select({"nope"}, 1000), fail(kScanExpired));
  EXPECT_EQ(store.select({"k0", "k1", "k0"}, 1000), fail(kScanRepeatedKey));
}

TEST(ScanStore, ANewScanBeyondTheLimitClearsTheOldEntries) {
  ScanStore store;
  ASSERT_TRUE(store.store(candidates("old", 250), 1000));
  // 250 + 60 = 310 is over 300, so all the old entries go although they are only 100 s old.
  ASSERT_TRUE(store.store(candidates("new", 60), 1100));
  EXPECT_EQ(store.select({"old0"}, 1100), fail(kScanExpired));
  EXPECT_TRUE(store.select({"new0", "new59"}, 1100));
  // Within the limit, older live entries stay; expired ones go.
  ASSERT_TRUE(store.store(candidates("more", 10), 1200));
  EXPECT_TRUE(store.select({"new1", "more9"}, 1200));
  // At 2100 the "more" entries from 1200 are exactly 900 s old.
  ASSERT_TRUE(store.store(candidates("late", 1), 2100));
  EXPECT_EQ(store.select({"more0"}, 2100), fail(kScanExpired));
}

TEST(ScanStore, ABrokenLockIsReported) {
  ScanStore store;
  store.mark_broken();
  EXPECT_EQ(store.store(candidates("k", 1), 1), fail("导入扫描状态锁定失败"));
  EXPECT_EQ(store.select({"k0"}, 1), fail("来源记录读取失败"));
}

}  // namespace
}  // namespace quendari::import
