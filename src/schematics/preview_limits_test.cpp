/*
 * Checks the profile chosen around the memory thresholds, the one chosen from the machine's own
 * reading, and the thread-local override. The override test runs real parses, so it shows the
 * limits reaching the reader and not just being stored.
 */
#include "schematics/preview_limits.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "schematics/schematic_reader.hpp"
#include "schematics/schematics_test_support.hpp"
#include "tests/fakes/schematic_documents.hpp"

namespace quendari::schematics {
namespace {

TEST(PreviewLimits, ProfileFollowsTheMachinesMemory) {
  using platform::MemoryStatus;
  struct Case {
    const char* what;
    Result<MemoryStatus> status;
    PreviewLimits expected;
  };
  // Both rows under pressure have amounts that would earn a better profile, 6,400 free for large
  // and 2,000 free for normal, so only the pressure word can send them to light.
  const Case cases[] = {
      {"16,384 installed, 3,072 free", MemoryStatus{16'384, 3'072, "normal"}, kLargeLimits},
      {"3,071 free", MemoryStatus{16'384, 3'071, "normal"}, kNormalLimits},
      {"80 % in use", MemoryStatus{32'000, 6'400, "warning"}, kLightLimits},
      {"critical", MemoryStatus{32'000, 2'000, "critical"}, kLightLimits},
      {"8,191 installed", MemoryStatus{8'191, 4'000, "normal"}, kLightLimits},
      {"8,192 installed", MemoryStatus{8'192, 4'000, "normal"}, kNormalLimits},
      {"1,535 free", MemoryStatus{8'192, 1'535, "normal"}, kLightLimits},
      {"1,536 free", MemoryStatus{8'192, 1'536, "normal"}, kNormalLimits},
      {"unreadable", fail(platform::kMemoryUnreadableMessage), kLightLimits},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_limits_for(c.status), c.expected) << c.what;
}

TEST(PreviewLimits, MachineProfileReadsTheFixtureTheEnvironmentNames) {
  {
    // The block ends this fixture before the next one is made, so the two never overlap.
    testing::MachineMemory large(32'768, 16'000);
    EXPECT_EQ(preview_limits_for_machine(), kLargeLimits);
  }
  // 80 % in use: under pressure, whatever the amounts.
  testing::MachineMemory pressed(32'000, 6'400);
  EXPECT_EQ(preview_limits_for_machine(), kLightLimits);
}

TEST(PreviewLimits, AnOverrideIsThreadLocalAndRestoredAfterAFailingLoad) {
  EXPECT_EQ(current_preview_limits(), kLightLimits);
  {
    ScopedPreviewLimits large(kLargeLimits);
    EXPECT_FALSE(parse_schematic("not a schematic", "schem"));
    EXPECT_EQ(current_preview_limits(), kLargeLimits);
    // Starts zeroed, which equals none of the profiles, so the check below passes only if the new
    // thread stored its own value.
    PreviewLimits other_thread{};
    // join() completes the write before this thread reads other_thread.
    std::thread([&] { other_thread = current_preview_limits(); }).join();
    EXPECT_EQ(other_thread, kLightLimits);
    {
      // Nested inside the large profile, so leaving this block must bring back the large limits
      // and not the light default.
      ScopedPreviewLimits light(kLightLimits);
      // 600 wide: beyond the light profile's 512, within the large one's.
      auto wide = parse_schematic(fakes::sponge_bytes(fakes::SpongeDocument{.dims = {600, 1, 1},
                                                                               .values = std::vector<std::uint32_t>(600, 0)}),
                                  "schem");
      ASSERT_FALSE(wide);
      EXPECT_EQ(wide.error(), "原理图任一边超过 512 格或尺寸无效，不生成预览。");
    }
    EXPECT_EQ(current_preview_limits(), kLargeLimits);
  }
  EXPECT_EQ(current_preview_limits(), kLightLimits);
}

}  // namespace
}  // namespace quendari::schematics
