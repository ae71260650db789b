/*
 * Runs the install command against a world of served routes and judges it by what it emits and
 * stores. A test starts a job through start, waits for its end with final_report, then reads the
 * events, progress lines, saved instances and files. The cases cover a plain installation, the
 * five loaders, refusals before a job exists, a failure inside a job, and two jobs that compete
 * for the operation lock.
 */
#include "install/install_command.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "content/modrinth_install.hpp"
#include "install/companion_builds.hpp"
#include "install/companion_test_support.hpp"
#include "install/fabric_api_installer.hpp"
#include "install/install_test_support.hpp"
#include "install/offline_scripts.hpp"
#include "state/jobs.hpp"
#include "state/record_writer.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::InstallWorld;
using Lines = std::vector<std::string>;

// The script executable, the companion builds and the Fabric API installer are set through free
// functions, outside the world member. The destructor puts them back, so what one test sets
// doesn't leak into the next.
class InstallCommand : public ::testing::Test {
 protected:
  InstallCommand() { set_script_executable_for_test("/opt/quendari/quendari"); }
  ~InstallCommand() override {
    set_script_executable_for_test({});
    set_companion_builds_for_test({});
    set_fabric_api_installer(nullptr);
  }

  state::AppContext ctx() { return {*world.app, world.state}; }
  // Gives the job id, or the command's refusal as a failure, so that a test can compare the result
  // with fail(...) directly. Success only means that the job was started.
  Result<std::string> start(const std::string& loader, const std::string& name = "新实例",
                            const std::string& version = "1.20.1") {
    auto context = ctx();
    auto answer = install_instance_command(context, {{"name", name}, {"version", version}, {"loader", loader}});
    if (!answer) return fail(answer.error());
    return answer->template get<std::string>();
  }
  // The job's final report, once it came.
  std::optional<json> final_report(const std::string& job, std::chrono::seconds limit = std::chrono::seconds(90)) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      // Each pass searches the event list from its start. Success and failure both set done, so
      // the caller must look at the label or the error to tell them apart.
      for (const auto& [event, payload] : world.app->events()) {
        if (event == "job-progress" && payload["id"] == job && payload["done"] == true) return json(payload);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  // Looks once and doesn't wait. Call it after final_report, because the installed event is
  // emitted before that report.
  std::optional<json> installed_event(const std::string& job) {
    for (const auto& [event, payload] : world.app->events()) {
      if (event == "instance-installed" && payload["job_id"] == job) return json(payload);
    }
    return std::nullopt;
  }
  void serve_loaders() {
    world.add_profile_loader("fabric", "1.20.1", json::array({{{"loader", {{"version", "0.16.9"}, {"stable", true}}}}}),
                             "0.16.9");
    world.add_profile_loader("quilt", "1.20.1", json::array({{{"loader", {{"version", "0.27.1"}, {"stable", true}}}}}),
                             "0.27.1");
    // The promotion supplies the Forge build: 1.20.1 with 47.3.0 gives the 1.20.1-47.3.0 in the
    // installer's path below.
    world.serve_json("files.minecraftforge.net", "/net/minecraftforge/forge/promotions_slim.json",
                     {{"promos", {{"1.20.1-recommended", "47.3.0"}}}});
    world.serve_installer("maven.minecraftforge.net",
                          "/net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-installer.jar",
                          world.installer_jar("1.20.1-forge-47.3.0", "1.20.1"));
    world.serve("maven.neoforged.net", "/releases/net/neoforged/neoforge/maven-metadata.xml",
                "<versions><version>21.4.10</version></versions>");
    // NeoForge 21.4.10 belongs to game 1.21.4, so this loader needs a second game in the world.
    world.serve_installer("maven.neoforged.net", "/releases/net/neoforged/neoforge/21.4.10/neoforge-21.4.10-installer.jar",
                          world.installer_jar("neoforge-21.4.10", "1.21.4"));
  }

  InstallWorld world;
};

TEST_F(InstallCommand, VanillaJobEvents) {
  world.add_game();
  auto job = start("vanilla");
  ASSERT_TRUE(job.has_value()) << job.error();
  auto report = final_report(*job);
  ASSERT_TRUE(report.has_value());
  // Of 25 files, the download reports each twelfth and the last one, which gives 12, 24 and 25.
  // The list is compared whole, so an extra, missing or reordered line fails the test.
  EXPECT_EQ(world.progress_lines(*job),
            (Lines{"下载并校验游戏文件 0/1", "获取官方版本信息 0/1", "下载并校验游戏文件 12/25", "下载并校验游戏文件 24/25",
                   "下载并校验游戏文件 25/25", "准备兼容的 Java 0/1", "检查并准备 Java 25/25", "创建并保存实例 0/1",
                   "实例已准备好 1/1 done"}));
  EXPECT_EQ((*report)["steps"], json::array({{{"label", "下载并校验游戏文件"}, {"status", "completed"}},
                                             {{"label", "准备兼容的 Java"}, {"status", "completed"}},
                                             {{"label", "创建并保存实例"}, {"status", "completed"}}}));
  auto installed = installed_event(*job);
  ASSERT_TRUE(installed.has_value());
  ASSERT_EQ(world.listed().size(), 1u);
  EXPECT_EQ((*installed)["instance"], json(state::instance_to_value(world.listed()[0])));
  // Pins the number of members, so a field added to the instance has to be added here on purpose.
  EXPECT_EQ((*installed)["instance"].size(), 10u);
  // The event comes before the final report.
  const auto names = world.event_names();
  const auto at = std::find(names.begin(), names.end(), "instance-installed");
  ASSERT_NE(at, names.end());
  // The first progress event after the installed event must also be the last event of all.
  EXPECT_EQ(std::find(at, names.end(), "job-progress") + 1, names.end());
  // The cancel flag is gone with the job.
  EXPECT_FALSE((*world.state->cancel_flags.lock())->contains(*job));
}

TEST_F(InstallCommand, EveryLoaderInstalls) {
  world.add_game();
  // The machine has Java 17 only; this test's 1.21.4 asks for it.
  world.add_game({.id = "1.21.4", .java = 17});
  serve_loaders();
  std::map<std::string, std::string> builds{{"1.20.1", testing::companion_jar_bytes(world.dir, "1.20.1")}};
  set_companion_builds_for_test(builds);
  // Makes the Fabric API step fail on purpose: the Fabric job must still succeed and only mention
  // the reason in its progress text.
  set_fabric_api_installer([](state::AppState&, std::string_view, const runtime::CancelFlag&) -> Result<std::string> {
    return fail("离线测试");
  });
  // key is what the command takes, and game is the version asked for; version and loader are what
  // the saved instance must show afterwards.
  struct Case {
    std::string key, game, version, loader;
  };
  const Case cases[] = {
      {"vanilla", "1.20.1", "1.20.1", "原版"},
      {"fabric", "1.20.1", "fabric-loader-0.16.9-1.20.1", "Fabric"},
      {"quilt", "1.20.1", "quilt-loader-0.27.1-1.20.1", "Quilt"},
      {"forge", "1.20.1", "1.20.1-forge-47.3.0", "Forge"},
      {"neoforge", "1.21.4", "neoforge-21.4.10", "NeoForge"},
  };
  for (const auto& c : cases) {
    // The key also serves as the instance name, so the five instances have different names.
    auto job = start(c.key, c.key, c.game);
    ASSERT_TRUE(job.has_value()) << job.error();
    auto report = final_report(*job);
    ASSERT_TRUE(report.has_value()) << c.key;
    EXPECT_EQ((*report)["label"], "实例已准备好") << c.key << " " << (*report)["error"];
    auto installed = installed_event(*job);
    ASSERT_TRUE(installed.has_value()) << c.key;
    const auto& instance = (*installed)["instance"];
    EXPECT_EQ(instance["version"], c.version);
    EXPECT_EQ(instance["loader"], c.loader);
    // Only Fabric gets the companion mod switched on; the jar itself is checked further down.
    EXPECT_EQ(instance["auto_tolvaren_game"], c.key == "fabric");
    const std::string id = instance["id"];
    // The version record must lie under the loader's version id, such as
    // fabric-loader-0.16.9-1.20.1, not under the plain game id.
    EXPECT_TRUE(fs::is_regular_file(world.store() / "versions" / c.version / (c.version + ".json"))) << c.key;
    EXPECT_TRUE(fs::is_regular_file(offline_script_path(*world.state, id))) << c.key;
    if (c.key == "fabric") {
      EXPECT_TRUE(fs::is_regular_file(world.data() / "instances" / id / "mods" / "Tolvaren_game.jar"));
      const auto lines = world.progress_lines(*job);
      EXPECT_NE(std::find(lines.begin(), lines.end(), "安装 Tolvaren_game 联机模组 26/26"), lines.end());
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          "已安装 Tolvaren_game（匹配 1.20.1）；Fabric API 未安装：离线测试 26/26"),
                lines.end());
    }
  }
  EXPECT_EQ(world.saved().size(), 5u);
}

TEST_F(InstallCommand, RefusedBeforeAnyJob) {
  world.add_game();
  // One character over the limit of 60. The world is still online here, so the connection probe
  // passes and the name check is what refuses.
  EXPECT_EQ(start("vanilla", std::string(61, 'a')), fail("名称须为 1–60 个字符。"));
  fakes::Route down;
  down.status = 503;
  // Both hosts have to answer 503: this test expects the command to count as offline only with the
  // two of them down.
  world.server.route("www.baidu.com", "/", down);
  world.server.route("www.cloudflare.com", "/", down);
  EXPECT_EQ(start("vanilla"), fail("当前离线。只可启动或管理已有实例；连接网络后重试。"));
  // Gives a job started by mistake time to emit something before the list is expected to be empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(world.event_names().empty());
}

// The command only checks that the loader is text, so the capital F gets past it and a job starts;
// the refusal then arrives in the final report.
TEST_F(InstallCommand, AWrongLoaderKeyFailsTheJob) {
  world.add_game();
  auto job = start("Fabric");
  ASSERT_TRUE(job.has_value());
  auto report = final_report(*job);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ((*report)["label"], "安装未完成");
  EXPECT_EQ((*report)["error"], "请选择原版、Fabric、Quilt、Forge 或 NeoForge。");
}

TEST_F(InstallCommand, JobsWaitForTheOperationLock) {
  world.add_game();
  // Taken before the jobs start, or the first could begin at once and the check for no progress
  // would fail.
  auto held = world.state->operation_lock.lock();
  auto first = start("vanilla", "一");
  auto second = start("vanilla", "二");
  ASSERT_TRUE(first && second);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(world.progress_lines(*first).empty());
  // Cancelled while it waits: it still starts once it has the lock, and fails.
  ASSERT_TRUE(state::cancel_job(*world.state, *second).has_value());
  // Until this release both jobs stay blocked, and final_report would run into its time limit.
  held.release();
  auto first_report = final_report(*first);
  ASSERT_TRUE(first_report.has_value());
  // The second job showed nothing before the first ended.
  const auto events = world.app->events();
  bool first_done = false;
  for (const auto& [event, payload] : events) {
    if (event != "job-progress") continue;
    // The events are read in order of emission, so first_done is still false if the second job
    // reported anything before the first one's final report. This expects the first job to get the
    // lock first.
    if (payload["id"] == *first && payload["done"] == true) first_done = true;
    if (payload["id"] == *second) {
      EXPECT_TRUE(first_done) << payload.dump();
    }
  }
  auto second_report = final_report(*second);
  ASSERT_TRUE(second_report.has_value());
  EXPECT_EQ((*second_report)["label"], "安装未完成");
  EXPECT_EQ((*second_report)["error"], "已取消下载。");
  // The cancel takes effect in the first step, so that step fails and the other two stay pending.
  EXPECT_EQ((*second_report)["steps"], json::array({{{"label", "下载并校验游戏文件"}, {"status", "failed"}},
                                                    {{"label", "准备兼容的 Java"}, {"status", "pending"}},
                                                    {{"label", "创建并保存实例"}, {"status", "pending"}}}));
  // Only the first job's instance was saved.
  EXPECT_EQ(world.listed().size(), 1u);
}

}  // namespace
}  // namespace quendari::install
