/*
 * Runs install_version against a fake world of servers and folders, then checks the returned
 * record, the stored files, the saved list, the events and the job's progress lines. The fixture's
 * install helpers build a request and pass it on with the fixture's one world, so a second install
 * in a test meets the files the first one left. The tests go from a full install through request
 * cases and an unsaved install to failed downloads, failed saves and refusals that come before any
 * progress is reported.
 */
#include "install/install_version.hpp"

#include <gtest/gtest.h>

#include "install/install_test_support.hpp"
#include "install/offline_scripts.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using testing::GameSetup;
using testing::InstallWorld;
using Lines = std::vector<std::string>;

class InstallVersion : public ::testing::Test {
 protected:
  // The script executable is set through a free function and not through the world, so it would
  // outlive the fixture. The destructor therefore puts back the empty value for the next test.
  InstallVersion() { set_script_executable_for_test("/opt/quendari/quendari"); }
  ~InstallVersion() override { set_script_executable_for_test({}); }

  Result<state::Instance> install(InstallRequest request) {
    // Progress is looked up by job id, so a request without one gets the id "job" that the tests
    // read back.
    if (request.job_id.empty()) request.job_id = "job";
    return install_version(*world.app, *world.state, request, cancel);
  }
  Result<state::Instance> install(const std::string& version = "1.20.1", const std::string& loader = "vanilla",
                                  bool save = true) {
    // The braces fill InstallRequest in field order: name, version, loader, loader version, job
    // id, save flag. Reordering the struct's fields would change the meaning of this line.
    return install({"我的世界", version, loader, std::nullopt, "job", save});
  }
  fs::path store() const { return world.store(); }

  InstallWorld world;
  runtime::CancelFlag cancel = runtime::make_cancel_flag();
};

TEST_F(InstallVersion, VanillaEndToEnd) {
  world.add_game();
  auto instance = install();
  ASSERT_TRUE(instance.has_value()) << instance.error();
  EXPECT_EQ(instance->version, "1.20.1");
  EXPECT_EQ(instance->loader, "原版");
  EXPECT_TRUE(instance->managed);
  EXPECT_FALSE(instance->auto_tolvaren_game);
  // The game folder is named after the instance id and not after its display name, so two installs
  // with the same name get separate folders.
  EXPECT_EQ(instance->game_dir, (world.data() / "instances" / instance->id).string());
  EXPECT_TRUE(fs::is_directory(instance->game_dir));
  // The list read back from storage must hold exactly the returned record, so what the caller gets
  // and what is saved cannot drift apart.
  EXPECT_EQ(world.saved(), std::vector<state::Instance>{*instance});
  EXPECT_TRUE(fs::exists(offline_script_path(*world.state, instance->id)));
  for (const char* file : {"versions/1.20.1/1.20.1.json", "versions/1.20.1/1.20.1.jar",
                           "assets/log_configs/client-1.12.xml", "assets/indexes/1.20.1.json",
                           "libraries/org/example/lib0/1.0/lib0-1.0.jar"}) {
    EXPECT_TRUE(fs::is_regular_file(store() / file)) << file;
  }
  EXPECT_EQ(testing::entry_names(store() / "assets" / "objects").size() > 0, true);
  // 1 library, the client jar, the logging file and 22 assets.
  EXPECT_EQ(world.progress_lines("job"),
            (Lines{"下载并校验游戏文件 0/1", "获取官方版本信息 0/1", "下载并校验游戏文件 12/25", "下载并校验游戏文件 24/25",
                   "下载并校验游戏文件 25/25", "准备兼容的 Java 0/1", "检查并准备 Java 25/25", "创建并保存实例 0/1"}));
  // The event has to be the last one, after all progress events, because listeners reload the list
  // when they see it.
  EXPECT_EQ(world.event_names().back(), "instances-changed");

  // A second install finds every file verified and fetches none of them.
  const auto before = world.server.requests().size();
  // Only requests from index `before` onward belong to the second install. Version metadata may be
  // asked for again; the loop rules out the asset and library hosts and the asset and maven paths
  // on any host.
  ASSERT_TRUE(install().has_value());
  const auto requests = world.server.requests();  // a copy of the log
  for (std::size_t i = before; i < requests.size(); ++i) {
    const auto& request = requests[i];
    EXPECT_NE(request.host, "resources.download.minecraft.net") << request.path;
    EXPECT_NE(request.host, "libraries.minecraft.net") << request.path;
    EXPECT_EQ(request.path.find("/assets/"), std::string::npos) << request.host << request.path;
    EXPECT_EQ(request.path.find("/maven/"), std::string::npos) << request.host << request.path;
  }
  // Installing the same version under the same name adds a second record and does not replace the
  // first.
  EXPECT_EQ(world.listed().size(), 2u);
}

// Each game added here differs from the default in one respect, so a failing case points to one
// rule. The table pairs a request with the version expected in the record or with the exact
// failure text. "latest" must be stored as the resolved id "1.20.1", while "Fabric" and
// "No-Logging" show that loader keys and version ids are matched with their case.
TEST_F(InstallVersion, CasesOfTheRequestAndTheRecord) {
  world.add_game({.id = "1.20.1"});
  world.add_game({.id = "no-logging", .logging = false});
  world.add_game({.id = "no-index", .asset_index = false});
  world.add_game({.id = "upper-hash", .upper_case_hash = true});
  world.add_game({.id = "dup-hash", .assets = 3, .duplicate_asset = true});
  world.add_game({.id = "old", .java = std::nullopt});
  world.add_game({.id = "threads", .assets = 30});
  struct Case {
    std::string version, loader;
    Result<std::string> launched;  // the record's version, or the failure
  };
  const Case cases[] = {
      {"latest", "vanilla", "1.20.1"},
      {"1.20.1", "Fabric", fail("请选择原版、Fabric、Quilt、Forge 或 NeoForge。")},
      {"No-Logging", "vanilla", fail("找不到指定版本，请选择官方版本 ID。")},
      {"no-logging", "vanilla", "no-logging"},
      {"no-index", "vanilla", fail("资源索引缺失")},
      {"upper-hash", "vanilla", fail("资源哈希无效。")},
      {"dup-hash", "vanilla", "dup-hash"},
  };
  for (const auto& c : cases) {
    auto got = install(c.version, c.loader);
    if (c.launched) {
      ASSERT_TRUE(got.has_value()) << c.version << ": " << got.error();
      EXPECT_EQ(got->version, *c.launched);
    } else {
      EXPECT_EQ(got.has_value() ? std::string("ok") : got.error(), c.launched.error()) << c.version;
    }
  }
  // The duplicate hash was fetched once.
  std::size_t dup_requests = 0;
  // Asset URLs end in the SHA-1 of the content, so counting the paths with this ending counts the
  // downloads of that one asset.
  const std::string dup_hash = fakes::sha1_hex("asset dup-hash 0");
  for (const auto& path : world.paths_on("resources.download.minecraft.net")) dup_requests += path.ends_with(dup_hash);
  EXPECT_EQ(dup_requests, 1u);

  // No javaVersion asks for Java 8: with only a Java 8 at hand it installs.
  fs::remove_all(world.data() / "runtimes");
  // The version text "1.8.0_401" is the old numbering for Java 8. Removing the runtimes folder
  // first takes away what earlier installs in this test may have put there.
  testing::write_fake_java(world.dir / "java8" / "bin" / "java", "1.8.0_401");
  world.seed_java(8, world.dir / "java8" / "bin" / "java");
  EXPECT_TRUE(install("old", "vanilla").has_value());
  // Java 17 is seeded again because the next install uses a game with the default Java
  // requirement.
  world.seed_java(17, testing::kRealJdk17 / "bin" / "java");

  // A stored download_threads of 0 still downloads.
  (*world.state->config.lock())->settings.download_threads = 0;
  EXPECT_TRUE(install("threads", "vanilla").has_value());
}

// With save_instance false the caller still gets a complete record and an existing game folder,
// but the list, state.json, the offline scripts and the change event must all stay untouched. The
// record's version is the id of the loader profile, not the plain game version.
TEST_F(InstallVersion, WithoutSavingNothingIsAnnounced) {
  world.add_game();
  const auto fabric = world.add_profile_loader("fabric", "1.20.1",
                                               nlohmann::json::array({{{"loader", {{"version", "0.16.9"}, {"stable", true}}}}}),
                                               "0.16.9");
  auto instance = install({"整合包", "1.20.1", "fabric", std::string("0.16.9"), "job", false});
  ASSERT_TRUE(instance.has_value()) << instance.error();
  EXPECT_EQ(instance->version, fabric);
  EXPECT_EQ(instance->loader, "Fabric");
  EXPECT_FALSE(instance->auto_tolvaren_game);
  EXPECT_TRUE(fs::is_directory(instance->game_dir));
  EXPECT_TRUE(world.listed().empty());
  EXPECT_FALSE(fs::exists(world.data() / "state.json"));
  EXPECT_FALSE(fs::exists(world.data() / "launch-scripts"));
  for (const auto& name : world.event_names()) EXPECT_NE(name, "instances-changed");
  // The Fabric install counts 26 files, one more than the 25 of the vanilla install. The Java step
  // is the last line, since the saving step is never reported.
  EXPECT_EQ(world.progress_lines("job").back(), "检查并准备 Java 26/26");
}

TEST_F(InstallVersion, AFailedDownloadStopsTheOthersAndLeavesNoInstance) {
  // With 500 assets and 32 threads, many downloads are still queued or running when asset 250
  // fails, which is what the test needs.
  world.add_game({.assets = 500});
  // One asset in the middle is gone from the service and every mirror.
  const std::string body = "asset 1.20.1 250";
  const std::string hash = fakes::sha1_hex(body);
  fakes::Route gone;
  gone.status = 404;
  // An asset's path is the first two characters of its hash, a slash and the full hash.
  world.server.route("resources.download.minecraft.net", "/" + hash.substr(0, 2) + "/" + hash, gone);
  (*world.state->config.lock())->settings.download_threads = 32;
  auto failed = install();
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("404"), std::string::npos) << failed.error();
  // Nothing is still downloading once the call answered.
  const auto settled = world.server.requests().size();
  // A worker left running would send more requests during this pause, and the count taken before
  // it would no longer match.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(world.server.requests().size(), settled);
  // The instances folder itself must be absent, so a failed download has to end the install before
  // any game folder is created.
  EXPECT_FALSE(fs::exists(world.data() / "instances"));
  EXPECT_TRUE(world.listed().empty());
}

TEST_F(InstallVersion, AScriptOrSaveFailureLeavesNoRecordEventOrFolder) {
  world.add_game();
  // launch-scripts cannot become a folder.
  testing::write_text(world.data() / "launch-scripts", "a file");
  // The script step fails after the game folder was made, so the install must take that folder
  // away again.
  auto failed = install();
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(world.listed().empty());
  EXPECT_FALSE(fs::exists(world.data() / "state.json"));
  EXPECT_TRUE(testing::entry_names(world.data() / "instances").empty());
  for (const auto& name : world.event_names()) EXPECT_NE(name, "instances-changed");

  // state.json cannot be replaced: the script written for it goes again.
  fs::remove(world.data() / "launch-scripts");
  // A folder with something in it cannot be replaced by renaming a file over it, so saving fails
  // after the script was already written. Both the script and the game folder have to be undone.
  fs::create_directories(world.data() / "state.json" / "blocker");
  failed = install();
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(world.listed().empty());
  EXPECT_TRUE(testing::entry_names(world.data() / "instances").empty());
  EXPECT_TRUE(testing::entry_names(world.data() / "launch-scripts").empty());
}

TEST_F(InstallVersion, OfflineAndBadNamesAreRefusedFirst) {
  world.add_game();
  // The name is checked while the network is still up, so this failure can only come from the name
  // rule, which asks for 1 to 60 characters.
  EXPECT_EQ(install({"", "1.20.1", "vanilla", std::nullopt, "job", true}), fail("名称须为 1–60 个字符。"));
  fakes::Route down;
  down.status = 503;
  // Both probe hosts answer 503, and the install then counts as offline. One answering host is not
  // tested here.
  world.server.route("www.baidu.com", "/", down);
  world.server.route("www.cloudflare.com", "/", down);
  EXPECT_EQ(install(), fail("当前离线。只可启动或管理已有实例；连接网络后重试。"));
  // Neither refusal may leave a progress line, so both checks come before the first step is
  // reported.
  EXPECT_TRUE(world.progress_lines("job").empty());
}

}  // namespace
}  // namespace quendari::install
