/*
 * Checks the table of pending drops at its edges: age, capacity, a broken holder, and removal
 * through the drop_discard command. Time is passed in as a number, so the tests move the clock by
 * arithmetic on kNow and never sleep. Each test starts from its own runtime or fixture, so no
 * record carries over to the next.
 */
#include "import/pending_drops.hpp"

#include <gtest/gtest.h>

#include "tests/fakes/commands/command_call.hpp"

namespace quendari::import {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000;

DroppedFile record_made_at(std::uint64_t created_at) {
  DroppedFile record;
  record.source = "/tmp/mod.jar";
  record.kind = "jar";
  record.name = "mod.jar";
  record.created_at = created_at;
  return record;
}

TEST(PendingDrops, UsableAt899SecondsAndExpiredAt900) {
  ImportRuntime runtime;
  ASSERT_TRUE(store_pending_drop(runtime, "t", record_made_at(kNow), kNow));
  EXPECT_TRUE(get_pending_drop(runtime, "t", kNow + 899));
  EXPECT_EQ(get_pending_drop(runtime, "t", kNow + 900).error(), kDropExpired);
  // An unknown token gives the same error as an expired one, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(get_pending_drop(runtime, "unknown", kNow).error(), kDropExpired);
  // A clock that went back counts as age 0.
  EXPECT_TRUE(get_pending_drop(runtime, "t", kNow - 5000));
}

TEST(PendingDrops, SixtyFourLiveRecordsRefuseTheNextUnlessOneHasExpired) {
  ImportRuntime runtime;
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(store_pending_drop(runtime, fmt::format("t{}", i), record_made_at(kNow), kNow));
  // The 64th record, aged exactly 899 s at kNow: still live, so the sweep in the next store cannot
  // free its place.
  ASSERT_TRUE(store_pending_drop(runtime, "old", record_made_at(kNow - 899), kNow));
  EXPECT_EQ(store_pending_drop(runtime, "new", record_made_at(kNow), kNow).error(), kTooManyPendingDrops);
  // The refused record left nothing behind in the table.
  EXPECT_EQ(get_pending_drop(runtime, "new", kNow).error(), kDropExpired);
  // One second later "old" is past 899 s: the sweep makes room.
  EXPECT_TRUE(store_pending_drop(runtime, "new", record_made_at(kNow + 1), kNow + 1));
  EXPECT_TRUE(get_pending_drop(runtime, "new", kNow + 1));
  // Still 64: "old" was swept and "new" took its place.
  EXPECT_EQ((*runtime.pending_drops.lock())->size(), 64u);
}

TEST(PendingDrops, ABrokenTableIsReportedNotACrash) {
  ImportRuntime runtime;
  runtime.pending_drops.mark_broken();
  EXPECT_EQ(store_pending_drop(runtime, "t", record_made_at(kNow), kNow).error(), kPendingDropsUnavailable);
  EXPECT_EQ(get_pending_drop(runtime, "t", kNow).error(), kPendingDropsUnavailable);
  EXPECT_EQ(discard_pending_drops(runtime, {"t"}).error(), kPendingDropsUnavailable);
}

TEST(DropDiscard, RemovesKnownTokensIgnoresUnknownAndRefusesMoreThanThirty) {
  fakes::CommandFixture fixture;
  auto runtime = fixture.app->state<ImportRuntime>();
  ASSERT_TRUE(runtime);
  ASSERT_TRUE(store_pending_drop(*runtime, "a", record_made_at(kNow), kNow));
  ASSERT_TRUE(store_pending_drop(*runtime, "b", record_made_at(kNow), kNow));

  // The limit counts list items, not distinct tokens: 31 copies of "a" are one too many. The
  // refusal comes before any removal, so "a" is still there afterwards.
  std::vector<std::string> many(31, "a");
  EXPECT_EQ(fixture.call("drop_discard", {{"tokens", many}}).error(), kTooManyDiscards);
  EXPECT_TRUE(get_pending_drop(*runtime, "a", kNow));

  auto answer = fixture.call("drop_discard", {{"tokens", {"a", "nobody"}}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(get_pending_drop(*runtime, "a", kNow).error(), kDropExpired);
  EXPECT_TRUE(get_pending_drop(*runtime, "b", kNow));
}

}  // namespace
}  // namespace quendari::import
