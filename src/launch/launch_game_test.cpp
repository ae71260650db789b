// A whole launch of a fixture instance built in code: the real JDK 17 runs the
// stand-in game; hosts the launch reaches are loopback fakes.
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/offline_uuid.hpp"
#include "launch/game_start.hpp"
#include "launch/launch_environment.hpp"
#include "launch/launch_instance_command.hpp"
#include "launch/launch_java_support.hpp"
#include "launch/launch_prepare.hpp"
#include "launch/launch_test_support.hpp"
#include "launch/start_and_watch.hpp"
#include "state/app_state.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/standin_game.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

constexpr const char* kLibraryName = "standin:library:1.0";
// This is kLibraryName in Maven layout: group, artifact and version become folders, then
// artifact-version.jar. Change the two together, or the launch looks for a file the scene did not
// write.
constexpr const char* kLibraryPath = "libraries/standin/library/1.0/library-1.0.jar";
const std::string kAssetHash = "0123456789abcdef0123456789abcdef01234567";

// A game folder that is its own version store (an imported instance), or the
// shared store (managed), with the stand-in as the game JAR.
struct Scene {
  explicit Scene(const std::string& data_folder = "data") : f_("inst", data_folder) {}
  void set_up() {
    server_.answer_probe_sites(200);
    f_.state->net_overrides = server_.overrides();
    {
      // The inner block gives the config lock back before write_version runs, because that reaches
      // config.lock() again through store() and instance().
      auto config = f_.state->config.lock();
      auto& db = **config;
      db.accounts.push_back(state::PlayerAccount{"acc-1", "offline", "Steve", "", "", "", ""});
      db.active_account_id = "acc-1";
      db.settings.launcher_behavior = "unchanged";
    }
    // Empty braces arrive as a null JSON value, not as an object, so write_version keeps its base
    // record unchanged.
    write_version({});
    write_file(store() / kLibraryPath, read_file(fakes::standin_library_jar()));
    write_file(store() / "assets" / "indexes" / "5.json",
               json{{"objects", {{"icons/a.png", {{"hash", kAssetHash}, {"size", 1}}}}}}.dump());
    // One byte, as the index says, in the folder named by the hash's first two characters:
    // objects/01/0123....
    write_file(store() / "assets" / "objects" / kAssetHash.substr(0, 2) / kAssetHash, "a");
    write_file(f_.options_file(), json{{"java_path", testing::real_java().string()}}.dump());
    // The first function captures this and reads first_argument_ only when called, so a test can
    // still set the argument after set_up. The memory figures are fixed because the expected 3072
    // MiB heap in the launch log depends on them.
    f_.app->manage(std::make_shared<LaunchEnvironment>(LaunchEnvironment{
        [this] { return first_argument_; }, [] { return std::optional<std::uint32_t>(60); },
        [] { return Result<platform::MemoryStatus>(platform::MemoryStatus{16384, 12000, "normal"}); }}));
  }

  ~Scene() {
    // A game a test left running; its watcher must be done with the
    // application before the application goes.
    if (auto processes = f_.state->processes.lock())
      for (const auto& [id, game] : **processes) ::kill(-game.pid, SIGKILL);
    // The lock held for the kill loop is released by now, which lets the watcher take it and
    // remove the entry this wait looks for.
    wait_for([&] { return running_pid() == -1; }, std::chrono::seconds(20));
    // The entry disappears before the watcher has finished: a test below sees it already gone once
    // game-exit has arrived. The pause leaves time for those last calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  fs::path store() const {
    // One copy is taken so that managed and game_dir come from the same moment. The answer moves
    // when managed changes, so paths built earlier still point at the old store.
    const state::Instance now = instance();
    return now.managed ? f_.state->data_dir / "cache" : fs::path(now.game_dir);
  }

  // Managed instances keep their versions, libraries and assets in the shared store.
  void make_managed() {
    // Taken before the flag changes, since store() names the shared cache from the next statement
    // on. The renames then move what set_up wrote, so set_up has to run first.
    const fs::path own = store();
    (*f_.state->config.lock())->instances.at(0).managed = true;
    fs::create_directories(store());
    for (const char* part : {"versions", "assets", "libraries"}) fs::rename(own / part, store() / part);
  }
  // Returns a copy, because the lock guard is a temporary that ends with this statement and a
  // reference would be read without the lock.
  state::Instance instance() const { return (*f_.state->config.lock())->instances.at(0); }

  void write_version(const json& extra) {
    json version = {{"id", "1.20.1"},
                    {"mainClass", fakes::kStandinMainClass},
                    {"javaVersion", {{"majorVersion", 17}}},
                    {"assetIndex", {{"id", "5"}}},
                    {"minecraftArguments",
                     "--username ${auth_player_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
                     "--userType ${user_type} --versionType ${version_type} --assetIndex ${assets_index_name} "
                     "--standin-sleep"},
                    {"libraries", json::array({{{"name", kLibraryName}}})}};
    if (extra.is_object()) version.update(extra);
    // Both files are written on each call, wherever store() points at that moment. A test that
    // moves the store or deletes the JAR must order its steps accordingly.
    write_file(store() / "versions" / "1.20.1" / "1.20.1.json", version.dump());
    write_file(store() / "versions" / "1.20.1" / "1.20.1.jar", read_file(fakes::standin_game_jar()));
  }

  Result<nlohmann::ordered_json> launch(json args = {{"id", "inst"}}) {
    auto ctx = f_.ctx();
    return launch_instance_command(ctx, args);
  }

  // Keeps the order of events(), which the tests rely on when they take front() as the first
  // report and back() as the last.
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_named(const std::string& name) {
    std::vector<std::pair<std::string, nlohmann::ordered_json>> found;
    for (auto& event : f_.app->events())
      if (event.first == name) found.push_back(event);
    return found;
  }

  bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asked once more after the limit, so a condition that came true during the last 20 ms sleep
    // still counts.
    return done();
  }

  // Gives -1 when there is no entry for "inst". Check for that before negating the result for
  // kill: -(-1) is 1, which would signal process 1 and not a game's group.
  int running_pid() {
    auto processes = f_.state->processes.lock();
    auto it = (*processes)->find("inst");
    return it == (*processes)->end() ? -1 : it->second.pid;
  }

  // Declared before f_ and so destroyed after it: the state whose network overrides point at this
  // server goes first.
  fakes::FakeServer server_;
  testing::LaunchFixture f_;
  std::optional<std::string> first_argument_;
};

class LaunchGame : public ::testing::Test, public Scene {
 protected:
  void SetUp() override {
    // Checked before set_up, so a machine without the JDK skips the test. The Scene base is built
    // by then, and its destructor copes with a scene that started no game.
    if (!fs::exists(testing::real_java())) GTEST_SKIP() << "no JDK 17";
    set_up();
  }
};

TEST_F(LaunchGame, StartsTheGameWatchesItAndReportsItsEnd) {
  auto answer = launch({{"id", "inst"}, {"requestId", "job-7"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  const int pid = running_pid();
  ASSERT_GT(pid, 0) << "the running entry exists while the game runs";

  const fs::path log = f_.state->data_dir / "logs" / "inst.log";
  // A successful launch does not mean the game has printed yet. The log is polled for the sleeping
  // line and then read once, and the checks below use that one snapshot.
  ASSERT_TRUE(wait_for([&] { return read_file(log).find("standin: sleeping") != std::string::npos; }));
  const std::string text = read_file(log);
  // rfind with position 0 can match only at the start, so this asks whether the log begins with
  // the header.
  EXPECT_EQ(text.rfind("Tolvaren started game at ", 0), 0u) << text;
  EXPECT_NE(text.find("; heap=3072 MiB; mode=automatic\nGC: "), std::string::npos) << text;
  // Flag and value are matched as one string with the newline between them, which proves that the
  // value directly follows its flag. The token 0 and the user type legacy equal the defaults in
  // LaunchContext.
  const std::vector<std::string> expected_lines = {
       "jvm-arg:-Xmx3072M", "arg:--username\narg:Steve\n", "arg:--uuid\narg:" + offline_uuid("Steve") + "\n",
        "arg:--accessToken\narg:0\n", "arg:--userType\narg:legacy\n", "arg:--assetIndex\narg:5\n", "arg:--versionType\narg:Quendari\n",
        "env:JAVA_TOOL_OPTIONS unset", "library:standin-library loaded"};
  for (const auto& expected : expected_lines)
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_TRUE(instance().last_played.has_value());
  EXPECT_TRUE(fs::exists(f_.state->data_dir / "state.json"));
  // The launcher's video defaults went into options.txt before the start.
  const std::string options = read_file(fs::path(instance().game_dir) / "options.txt");
  // 60 is the refresh rate the scene's environment answers.
  EXPECT_NE(options.find("maxFps:60\n"), std::string::npos) << options;

  const auto progress = events_named("job-progress");
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().second["id"], "job-7");
  EXPECT_EQ(progress.front().second["label"], kLaunchStepLabel);
  EXPECT_EQ(progress.back().second["label"], "游戏进程已启动");
  EXPECT_EQ(progress.back().second["done"], true);

  // The negative pid addresses the whole process group, so this succeeds only if the game was
  // started as the leader of its own group.
  ASSERT_EQ(::kill(-pid, SIGTERM), 0);
  ASSERT_TRUE(wait_for([&] { return !events_named("game-exit").empty(); }));
  // 143 is 128 + 15, the shell's way of reporting an end by SIGTERM.
  EXPECT_EQ(events_named("game-exit").at(0).second["code"], 143);
  EXPECT_EQ(events_named("game-exit").at(0).second["id"], "inst");
  // Neither this nor the file check below waits, so the watcher has to remove the entry and
  // launch.args before it emits game-exit.
  EXPECT_EQ(running_pid(), -1);
  EXPECT_FALSE(fs::exists(f_.state->data_dir / "runtime" / "inst" / "launch.args"));
}

TEST_F(LaunchGame, ASecondLaunchWaitsThenFindsTheGameRunning) {
  // Each thread fills only its own optional, and both are read after the joins, so they need no
  // lock.
  std::optional<Result<nlohmann::ordered_json>> first, second;
  std::thread a([&] { first = launch(); });
  std::thread b([&] { second = launch(); });
  a.join();
  b.join();
  ASSERT_TRUE(first && second);
  // Unequal means exactly one launch succeeded. Which thread wins is left open, and the refused
  // one is picked out below.
  EXPECT_NE(first->has_value(), second->has_value());
  const auto& refused = first->has_value() ? *second : *first;
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kAlreadyRunning);
  EXPECT_EQ(events_named("job-progress").back().second["error"], kAlreadyRunning);
}

// Folder names this system allows: "\\" is no separator here, and a ":" in
// the data folder must not split the class path Java is given.
TEST(LaunchFromFolder, DataFoldersWithAnyCharacterLaunch) {
  if (!fs::exists(testing::real_java())) GTEST_SKIP() << "no JDK 17";
  for (const std::string name : {"back\\slash", "co:lon", "with space", "quote\"and'apostrophe", "我的世界 数据"}) {
    // Built anew for each name; its destructor ends the round by waiting for the game to go before
    // the next scene starts.
    Scene scene(name);
    (*scene.f_.state->config.lock())->instances.at(0).game_dir = (scene.f_.state->data_dir / "instances" / "inst").string();
    // game_dir is set first because set_up writes through store(), which is game_dir while the
    // instance is unmanaged. make_managed then moves the files under the data folder with the odd
    // name.
    scene.set_up();
    scene.make_managed();
    auto answer = scene.launch();
    ASSERT_TRUE(answer) << name << ": " << answer.error();
    const fs::path log = scene.f_.state->data_dir / "logs" / "inst.log";
    EXPECT_TRUE(scene.wait_for([&] { return read_file(log).find("standin: sleeping") != std::string::npos; }))
        << name << "\n" << read_file(log);
    // The game can load this class only if the library's class path entry reached Java in one
    // piece. A path cut at the ":" of "co:lon" would fail here.
    EXPECT_NE(read_file(log).find("library:standin-library loaded"), std::string::npos) << name;
    const int pid = scene.running_pid();
    ASSERT_GT(pid, 0) << name;
    ::kill(-pid, SIGTERM);
  }
}

// One way to break a scene that is otherwise ready to launch. arrange runs after set_up, and
// message is the exact text the launch must answer.
struct StageFailure {
  const char* name;
  std::function<void(Scene&)> arrange;
  std::string message;
};

TEST_F(LaunchGame, EachStageAnswersItsOwnMessageAndStartsNothing) {
  const StageFailure cases[] = {
      {"no account", [](Scene& t) { (*t.f_.state->config.lock())->active_account_id = "gone"; },
       "请先在「玩家账号」中添加并选择一个账号。"},
      {"imported instance missing a library", [](Scene& t) { fs::remove(t.store() / kLibraryPath); },
       "导入实例缺少运行依赖。请先在原启动器补全，或复制导入为托管实例后重试；来源目录未修改。"},
      {"offline start with three missing",
       [](Scene& t) {
         // The store is moved before write_version, so the new record lands in the shared cache.
         // Its three libraries have no files there, which gives the 3 in the message. Left
         // unmanaged, the instance would be an imported one, which has a different answer.
         t.make_managed();
         t.first_argument_ = "--launch-offline";
         t.write_version({{"libraries", json::array({{{"name", "a:b:1"}}, {{"name", "a:c:1"}}, {{"name", "a:d:1"}}})}});
       },
       "缺少 3 个运行依赖，请联网后再次启动，启动器会自动补齐；存档与模组会保留。"},
      {"missing asset index", [](Scene& t) { fs::remove(t.store() / "assets" / "indexes" / "5.json"); },
       "资源索引缺失，无法离线启动。请先补全实例。"},
      {"upper-case asset hash",
       [](Scene& t) {
         write_file(t.store() / "assets" / "indexes" / "5.json",
                    json{{"objects", {{"a", {{"hash", "ABCDEF0123456789ABCDEF0123456789ABCDEF01"}}}}}}.dump());
       },
       "资源文件不完整，无法离线启动。请先联网补全实例。"},
      {"missing game JAR", [](Scene& t) { fs::remove(t.store() / "versions" / "1.20.1" / "1.20.1.jar"); },
       "实例文件不完整。请联网重新安装，或在原启动器中补全后再导入。"},
      {"Java that cannot start",
       [](Scene& t) {
         // Nothing exists at this path, so the probe yields major 0. java_major_accepted(0, 17) is
         // false, and the 0 shows up in the message.
         write_file(t.f_.options_file(), json{{"java_path", (t.store() / "no-java").string()}}.dump());
       },
       "所选 Java 0 不兼容所需 Java 17，请在其他设置中重新选择或改用自动选择。"},
  };
  for (const auto& c : cases) {
    // A new scene for each case keeps one case's damage out of the next. The fixture's own scene
    // is not launched here; it supplies the JDK check.
    Scene t;
    t.set_up();
    c.arrange(t);
    // Taken after arrange and compared only where a case set first_argument_: a launch started
    // offline must leave the count as it was.
    const std::size_t probes_before = t.server_.count("/");
    auto answer = t.launch();
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.message) << c.name;
    EXPECT_EQ(t.running_pid(), -1) << c.name;
    if (t.first_argument_) {
      EXPECT_EQ(t.server_.count("/"), probes_before) << "no probe when started offline";
    }
    // Even a launch that fails early closes its job, so the last progress event carries the
    // failure label.
    EXPECT_EQ(t.events_named("job-progress").back().second["label"], "游戏未启动") << c.name;
  }
}

TEST_F(LaunchGame, AManagedOnlineLaunchFetchesAMissingLibrary) {
  make_managed();
  const fs::path shared = store();
  // The bytes are kept before the file is removed, to serve as the download and to compare with
  // what arrives.
  const std::string jar = read_file(shared / kLibraryPath);
  fs::remove(shared / kLibraryPath);
  // The version record gives only the library's name, with no address, so the launch has to build
  // this path from the Maven coordinates.
  server_.route("libraries.minecraft.net", "/standin/library/1.0/library-1.0.jar", {.body = jar});

  auto answer = launch();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(read_file(shared / kLibraryPath), jar);
  // Exactly one request: the JAR is neither fetched twice nor asked for again after it arrived.
  EXPECT_EQ(server_.count("/standin/library/1.0/library-1.0.jar"), 1u);
}

TEST_F(LaunchGame, AFailedStateWriteStillAnswersSuccessAndTheGameIsWatched) {
  // A folder where state.json should go: the save fails, the game runs on.
  fs::create_directories(f_.state->data_dir / "state.json" / "x");
  auto answer = launch();
  ASSERT_TRUE(answer) << answer.error();
  const int pid = running_pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(-pid, SIGKILL), 0);
  // The event can come only from a watcher, so its arrival shows that watching began although the
  // save had failed.
  ASSERT_TRUE(wait_for([&] { return !events_named("game-exit").empty(); }));
  // 137 is 128 + 9, for SIGKILL.
  EXPECT_EQ(events_named("game-exit").at(0).second["code"], 137);
}

}  // namespace
}  // namespace quendari::launch
