#include "install/companion_mod.hpp"

#include <gtest/gtest.h>

#include "install/companion_test_support.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using testing::CompanionWorld;
using testing::entry_names;
using testing::read_bytes;
using testing::write_text;
using Names = std::vector<std::string>;

// Holds a fresh world and an unset cancel flag for each test. The staged path is spelled out by
// hand, so a change of the cache layout shows up as a failure.
class CompanionMod : public ::testing::Test {
 protected:
  Result<std::string> install(const state::Instance& instance) {
    return install_companion_mod(*world.state, instance.id, cancel);
  }
  static fs::path mods(const state::Instance& instance) { return fs::path(instance.game_dir) / "mods"; }
  fs::path staged(const std::string& game) const {
    return world.data() / "cache" / "tolvaren_game" / game / "Tolvaren_game.jar";
  }

  CompanionWorld world;
  runtime::CancelFlag cancel = runtime::make_cancel_flag();
};

TEST(CompanionNames, FabricIsAsciiCaseInsensitive) {
  EXPECT_TRUE(is_fabric_instance("Fabric"));
  EXPECT_TRUE(is_fabric_instance("FABRIC"));
  EXPECT_FALSE(is_fabric_instance("Fabric "));
  EXPECT_FALSE(is_fabric_instance("Quilt"));
  // These are full-width letters of three UTF-8 bytes each, 18 bytes in all, so the length check
  // against the 6 bytes of "fabric" already refuses them.
  EXPECT_FALSE(is_fabric_instance("ｆａｂｒｉｃ"));
}

TEST(CompanionNames, PresenceByLowerCasedNames) {
  struct Case {
    std::string file;
    bool companion;
    bool fabric_api;
  };
  // The name with two ".disabled" endings matches neither accepted ending and is never listed.
  // "old-tolvaren_game.jar" is listed but fails the prefix check.
  const Case cases[] = {
      {"Tolvaren_game.jar.disabled", true, false},
      {"TOLVAREN_GAME-0.2.0.JAR", true, false},
      {"tolvaren_game.jar.disabled.disabled", false, false},
      {"Fabric-API-0.92.0.jar.disabled", false, true},
      {"my_fabric_api.jar", false, true},
      {"fabric-api.zip", false, false},
      {"tolvaren_game.txt", false, false},
      {"old-tolvaren_game.jar", false, false},
  };
  for (const auto& c : cases) {
    fakes::TempDir game;
    write_text(game / "mods" / c.file, "x");
    EXPECT_EQ(companion_mod_present(game.path()), c.companion) << c.file;
    EXPECT_EQ(fabric_api_present(game.path()), c.fabric_api) << c.file;
  }
  // This folder has no mods directory yet, which must give an empty list and no error.
  fakes::TempDir game;
  EXPECT_EQ(list_mod_file_names(game.path()), Names{});
  // A letter outside ASCII shows that the lower-casing covers all of Unicode.
  write_text(game / "mods" / "Ä.JAR", "x");
  EXPECT_EQ(list_mod_file_names(game.path()), Names{"ä.jar"});
}

// Each half lets one condition stop the install: the Quilt instance has the flag on, and the
// Fabric instance has it off.
TEST_F(CompanionMod, QuiltOrFlagOffTouchesNothing) {
  auto quilt = world.add_managed("Quilt");
  (*world.state->config.lock())->instances[0].auto_tolvaren_game = true;
  EXPECT_EQ(install(quilt), "");
  auto off = world.add_managed("Fabric");
  (*world.state->config.lock())->instances[1].auto_tolvaren_game = false;
  EXPECT_EQ(install(off), "");
  EXPECT_FALSE(fs::exists(mods(quilt)));
  EXPECT_FALSE(fs::exists(mods(off)));
  EXPECT_FALSE(fs::exists(world.data() / "cache" / "tolvaren_game"));
  // No request at all shows that the Fabric API step was not reached either.
  EXPECT_EQ(world.modrinth_requests(), 0u);
}

TEST_F(CompanionMod, InstallsTheMatchingBuildAndFabricApi) {
  auto instance = world.add_managed("Fabric", "1.21.4");
  EXPECT_EQ(install(instance), std::string("已安装 Tolvaren_game（匹配 1.21.4）；") + testing::kFabricApiInstalled);
  EXPECT_EQ(read_bytes(mods(instance) / "Tolvaren_game.jar"), world.builds["1.21.4"]);
  EXPECT_EQ(read_bytes(staged("1.21.4")), world.builds["1.21.4"]);
  // The Modrinth download is stored with the project id in front of its file name.
  EXPECT_EQ(entry_names(mods(instance)), (Names{"P7dR8mSH-fabric-api-0.92.0.jar", "Tolvaren_game.jar"}));
}

TEST_F(CompanionMod, AVersionWithoutABuildStillGetsFabricApi) {
  auto instance = world.add_managed("Fabric", "1.20.2");
  // The first message ends with its own full stop, and the separator follows it directly.
  EXPECT_EQ(install(instance), std::string("本启动器未内置 Minecraft 1.20.2 的 Tolvaren_game；已跳过联机模组自动安装。；") +
                                   testing::kFabricApiInstalled);
  EXPECT_EQ(entry_names(mods(instance)), Names{"P7dR8mSH-fabric-api-0.92.0.jar"});
}

TEST_F(CompanionMod, BothPresentIsBothTexts) {
  auto instance = world.add_managed("Fabric");
  // The contents are not real jars, because presence is decided by file name alone.
  write_text(mods(instance) / "Tolvaren_game.jar.disabled", "mine");
  write_text(mods(instance) / "Fabric-API-0.92.0.jar.disabled", "mine too");
  EXPECT_EQ(install(instance), "Tolvaren_game 已在 mods；Fabric API 已在 mods");
  EXPECT_EQ(entry_names(mods(instance)), (Names{"Fabric-API-0.92.0.jar.disabled", "Tolvaren_game.jar.disabled"}));
  EXPECT_EQ(world.modrinth_requests(), 0u);
}

TEST_F(CompanionMod, EmptyAndDamagedStagingCopiesAreRewritten) {
  // The three stale copies are an empty file, one of another size, and one of the right size with
  // its last byte changed. The last passes the size check and is caught by comparing the bytes.
  for (const std::string& stale : {std::string(), std::string("PK old release"),
                                  world.builds["1.20.1"].substr(0, world.builds["1.20.1"].size() - 1) + "?"}) {
    write_text(staged("1.20.1"), stale);
    auto picked = pick_companion_jar(world.data(), "1.20.1");
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(*picked, staged("1.20.1"));
    EXPECT_EQ(read_bytes(staged("1.20.1")), world.builds["1.20.1"]);
  }
  // A build exists for 1.21.1 but not for 1.21, so the lookup must match the whole version text.
  EXPECT_EQ(pick_companion_jar(world.data(), "1.21"),
            fail("本启动器未内置 Minecraft 1.21 的 Tolvaren_game；已跳过联机模组自动安装。"));
}

TEST_F(CompanionMod, AnExistingJarIsNeverReplaced) {
  auto instance = world.add_managed("Fabric");
  write_text(mods(instance) / "Tolvaren_game.jar", "the user's own");
  write_text(mods(instance) / "fabric-api.jar", "api");
  EXPECT_EQ(install(instance), "Tolvaren_game 已在 mods；Fabric API 已在 mods");
  EXPECT_EQ(read_bytes(mods(instance) / "Tolvaren_game.jar"), "the user's own");

  // A file that appears between the check and the rename wins as well.
  fakes::TempDir game;
  auto staged_jar = pick_companion_jar(world.data(), "1.20.1");
  ASSERT_TRUE(staged_jar.has_value());
  // The hook runs after the check for an existing file and before the rename, so it creates the
  // conflict at exactly that point.
  set_companion_rename_hook([&] { write_text(game / "mods" / "Tolvaren_game.jar", "late"); });
  auto copied = copy_companion_into_mods(game.path(), *staged_jar);
  // The hook refers to the local folder, so it is cleared before that folder goes away.
  set_companion_rename_hook(nullptr);
  // Error 17 is EEXIST, which renameat2 returns under RENAME_NOREPLACE when the target exists.
  EXPECT_EQ(copied, fail("无法写入 Tolvaren_game：File exists (os error 17)"));
  // The single entry also proves that the temporary copy was removed after the failed rename.
  EXPECT_EQ(entry_names(game / "mods"), Names{"Tolvaren_game.jar"});
  EXPECT_EQ(read_bytes(game / "mods" / "Tolvaren_game.jar"), "late");
}

TEST_F(CompanionMod, CancelAndUnknownInstance) {
  auto instance = world.add_managed("Fabric");
  // The flag is set before the call, so the first cancel check ends the run before mods is
  // created.
  cancel->store(true);
  EXPECT_EQ(install(instance), fail("已取消。"));
  EXPECT_FALSE(fs::exists(mods(instance)));
  // The flag is still set, yet the unknown instance is what gets reported, because the lookup
  // comes before the cancel check.
  EXPECT_EQ(install_companion_mod(*world.state, "nobody", cancel), fail("找不到这个实例，请刷新列表。"));
}

TEST_F(CompanionMod, AFailedFabricApiInstallIsReported) {
  auto instance = world.add_managed("Fabric");
  fakes::Route gone;
  // The project itself can still be found; it is the request for its versions that fails.
  gone.status = 404;
  world.modrinth.route("api.modrinth.com", "/v2/project/P7dR8mSH/version", gone);
  auto report = install(instance);
  // The overall result is a success, since a failed Fabric API install is one message in the
  // report.
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->starts_with("已安装 Tolvaren_game（匹配 1.20.1）；Fabric API 未安装：")) << *report;
}

}  // namespace
}  // namespace quendari::install
