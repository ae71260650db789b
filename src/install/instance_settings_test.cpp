/*
 * Pins the name rule with a table, then runs update_instance_settings on instances listed in a
 * test data folder. The flag is followed through three outcomes: already on, switched on with a
 * report, and switched on with a failed install. The last test breaks the state write and checks
 * that memory and file both stay as they were.
 */
#include "install/instance_settings.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "install/companion_test_support.hpp"
#include "install/instance_name.hpp"
#include "state/atomic_write_faults.hpp"

namespace quendari::install {
namespace {

using testing::CompanionWorld;
using testing::entry_names;
using Names = std::vector<std::string>;

std::string repeat(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(InstanceName, Rule) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // 60 wide characters pass although they take 180 bytes, so scalars are counted and not bytes.
  // Spaces count before trimming: 58 letters plus two make 60 and pass, 59 plus two make 61 and
  // fail. C2 85 decodes to the control character 0x85, and FF is not valid UTF-8.
  const Case cases[] = {
      {repeat("世", 60), true},          {repeat("世", 61), false},
      {"   ", false},                    {"", false},
      {"a\tb", false},                   {"a\x7f", false},
      {"a\xc2\x85", false},              {" 我的世界 ", true},
      {repeat("a", 58) + "  ", true},    {repeat("a", 59) + "  ", false},
      {"\xff", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_instance_name(c.name).has_value(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(validate_instance_name(c.name).error(), "名称须为 1–60 个字符。");
    }
  }
}

class InstanceSettings : public ::testing::Test {
 protected:
  CompanionWorld world;
};

TEST_F(InstanceSettings, NameAndMemoryAreCheckedTrimmedAndSaved) {
  auto instance = world.add_managed("Quilt");
  EXPECT_EQ(update_instance_settings(*world.state, instance.id, "  新名字 ", 32768, std::nullopt), "");
  EXPECT_EQ(world.listed()[0].name, "新名字");
  EXPECT_EQ(world.listed()[0].memory_mb, 32768u);
  EXPECT_EQ(world.saved(), world.listed());
  // A Quilt instance is added with the flag off, so false changes nothing; memory 0 is the
  // automatic setting.
  EXPECT_EQ(update_instance_settings(*world.state, instance.id, "n", 0, false), "");
  EXPECT_EQ(world.saved()[0].memory_mb, 0u);
  // 511 lies one below the smallest fixed size; 32768 above is the largest.
  EXPECT_EQ(update_instance_settings(*world.state, instance.id, "n", 511, std::nullopt),
            fail("内存须为 0（自动）或 512–32768 MB。"));
  EXPECT_EQ(update_instance_settings(*world.state, instance.id, "\t", 0, std::nullopt), fail("名称须为 1–60 个字符。"));
  EXPECT_EQ(update_instance_settings(*world.state, "nobody", "n", 0, std::nullopt), fail("找不到实例"));
}

TEST_F(InstanceSettings, AFlagAlreadyOnInstallsNothing) {
  auto instance = world.add_managed("Fabric");
  ASSERT_TRUE(instance.auto_tolvaren_game);
  // Passing true is not enough to start an install: the flag has to change, so no request and no
  // mods folder may appear.
  EXPECT_EQ(update_instance_settings(*world.state, instance.id, "n", 0, true), "");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(instance.game_dir) / "mods"));
  EXPECT_EQ(world.modrinth_requests(), 0u);
}

TEST_F(InstanceSettings, SwitchingOnForFabricAnswersTheReport) {
  auto instance = world.add_managed("Fabric");
  // Fabric instances are added with the flag on, so it goes off first to make the next call a real
  // switch.
  EXPECT_EQ(update_instance_settings(*world.state, instance.id, "n", 0, false), "");
  EXPECT_FALSE(world.saved()[0].auto_tolvaren_game);
  EXPECT_EQ(update_instance_settings(*world.state, instance.id, "n", 0, true),
            std::string("已安装 Tolvaren_game（匹配 1.20.1）；") + testing::kFabricApiInstalled);
  EXPECT_TRUE(world.saved()[0].auto_tolvaren_game);
  EXPECT_EQ(entry_names(std::filesystem::path(instance.game_dir) / "mods"),
            (Names{"P7dR8mSH-fabric-api-0.92.0.jar", "Tolvaren_game.jar"}));
}

TEST_F(InstanceSettings, AFailedCompanionStepStillSucceeds) {
  auto instance = world.add_managed("Fabric", "1.20.1");
  (*world.state->config.lock())->instances[0].auto_tolvaren_game = false;
  // Without a version record the game version cannot be told.
  std::filesystem::remove_all(world.store());
  auto report = update_instance_settings(*world.state, instance.id, "n", 0, true);
  // The failed install comes back as a value, and the flag stays on in state.json.
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->starts_with("已开启自动安装，但本次安装未完成：")) << *report;
  EXPECT_TRUE(world.saved()[0].auto_tolvaren_game);
}

TEST_F(InstanceSettings, AFailedWriteChangesNothing) {
  auto instance = world.add_managed("Quilt");
  // Writes a first state.json, so there is a file to compare with after the failed write.
  ASSERT_EQ(update_instance_settings(*world.state, instance.id, "旧名", 1024, std::nullopt), "");
  const auto before_file = testing::read_bytes(world.data() / "state.json");
  const auto before = world.listed();
  state::inject_atomic_write_fault(state::AtomicWriteStep::rename, ENOSPC);
  auto answer = update_instance_settings(*world.state, instance.id, "新名", 2048, true);
  // Disarmed right after the call, so no later write meets the fault.
  state::inject_atomic_write_fault(state::AtomicWriteStep::none, 0);
  EXPECT_EQ(answer, fail("No space left on device (os error 28)"));
  EXPECT_EQ(world.listed(), before);
  EXPECT_EQ(testing::read_bytes(world.data() / "state.json"), before_file);
}

}  // namespace
}  // namespace quendari::install
