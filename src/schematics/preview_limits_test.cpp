#include "schematics/preview_limits.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "schematics/schematic_reader.hpp"
#include "schematics/schematics_test_support.hpp"
#include "tests/fakes/schematic_documents.hpp"

namespace quendari::schematics {
namespace {

TEST(PreviewLimits, ProfileFollowsTheMachinesMemory) {
  fakes::TempDir dir;
  struct Case {
    const char* what;
    std::string meminfo;
    PreviewLimits expected;
  };
  const Case cases[] = {
      {"16,384 installed, 3,072 free", testing::meminfo_text(16'384, 3'072), kLargeLimits},
      {"3,071 free", testing::meminfo_text(16'384, 3'071), kNormalLimits},
      {"80 % in use", testing::meminfo_text(32'000, 6'400), kLightLimits},
      {"79 % in use", testing::meminfo_text(32'000, 6'721), kLargeLimits},
      {"8,191 installed", testing::meminfo_text(8'191, 4'000), kLightLimits},
      {"8,192 installed", testing::meminfo_text(8'192, 4'000), kNormalLimits},
      {"1,535 free", testing::meminfo_text(8'192, 1'535 + 0), kLightLimits},
      {"unreadable", "nothing here", kLightLimits},
  };
  for (const auto& c : cases) {
    fakes::write_file(dir / "meminfo", c.meminfo);
    EXPECT_EQ(preview_limits_for(platform::memory_status(dir / "meminfo")), c.expected) << c.what;
  }
  EXPECT_EQ(preview_limits_for(fail("无法读取")), kLightLimits);
}

TEST(PreviewLimits, MachineProfileReadsTheFixtureTheEnvironmentNames) {
  testing::MachineMemory large(32'768, 16'000);
  EXPECT_EQ(preview_limits_for_machine(), kLargeLimits);
}

TEST(PreviewLimits, AnOverrideIsThreadLocalAndRestoredAfterAFailingLoad) {
  EXPECT_EQ(current_preview_limits(), kLightLimits);
  {
    ScopedPreviewLimits large(kLargeLimits);
    EXPECT_FALSE(parse_schematic("not a schematic", "schem"));
    EXPECT_EQ(current_preview_limits(), kLargeLimits);
    PreviewLimits other_thread{};
    std::thread([&] { other_thread = current_preview_limits(); }).join();
    EXPECT_EQ(other_thread, kLightLimits);
    {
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
