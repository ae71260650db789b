#include "assistant/planner/plan_executor.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/planner/plan_validation.hpp"
#include "assistant/planner/planner_test_support.hpp"
#include "import/import_test_support.hpp"
#include "install/install_test_support.hpp"
#include "platform/desktop_open.hpp"
#include "state/state_file.hpp"
#include "tests/fakes/standin_game.hpp"

namespace quendari::planner {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using assistant::Action;
using assistant::AssistantPlan;

// Holds the first "launcher-open" event inside emit until released.
struct OpenEventGate {
  std::mutex mutex;
  std::condition_variable changed;
  // Both flags are read and written under the mutex; the one condition variable announces either
  // change.
  bool entered = false;
  bool released = false;

  // Blocks the thread that emits, which keeps the action in progress for as long as the test
  // needs. Waiting gives up the mutex, so release can get in. Once an event has entered, later
  // ones pass straight through until reset.
  void hold() {
    std::unique_lock lock(mutex);
    if (entered) return;
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  }
  // Gives up after 10 seconds, so an event that does not come fails the test instead of hanging
  // it.
  bool wait_entered() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  // Meant for the time between two jobs: a thread still waiting in hold could miss its release if
  // the flag went back to false.
  void reset() {
    std::lock_guard lock(mutex);
    entered = false;
    released = false;
  }
};

class PlanExecutor : public AssistantTest {
 protected:
  void SetUp() override {
    AssistantTest::SetUp();
    add_instance(assistant_instance(dir_.path(), "a1", "生存服"));
  }
  // One test replaces the desktop opener through a global setting, so the usual one is put back
  // for the tests that follow.
  void TearDown() override {
    platform::set_desktop_opener("xdg-open");
    AssistantTest::TearDown();
  }

  // Stores the plan and executes it through the dispatcher; answers the final report.
  nlohmann::ordered_json run(const std::string& id, std::vector<Action> actions) {
    AssistantPlan plan;
    plan.id = id;
    plan.message = "计划";
    plan.actions = std::move(actions);
    // Uses the fixture's clock, by which the command also measures the plan's age.
    plan.created_at = unix_secs_from(clock_->now());
    plan.workspace = f.state->data_dir.string();
    plan.request = "请求";
    (**assistant_runtime()->plans.lock())[id] = plan;
    auto started = f.call("execute_plan", {{"id", id}, {"automatic", false}});
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return nothing.
    EXPECT_TRUE(started) << started.error();
    auto end = wait_for_job_end(id);
    EXPECT_TRUE(end) << id;
    // If no final report came, the caller gets an empty JSON value after the failure noted above.
    return end.value_or(nlohmann::ordered_json());
  }
  // Joins each step's label and status with a colon, as in "重命名实例:completed", so that a mismatch
  // reads easily.
  std::vector<std::string> step_states(const nlohmann::ordered_json& report) {
    std::vector<std::string> out;
    for (const auto& step : report["steps"]) out.push_back(step["label"].get<std::string>() + ":" + step["status"].get<std::string>());
    return out;
  }
  // Events of other jobs are passed over by comparing the id.
  std::vector<std::string> progress_labels(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& payload : events_named("job-progress"))
      if (payload["id"] == id) out.push_back(payload["label"].get<std::string>());
    return out;
  }
};

TEST_F(PlanExecutor, TheFirstFailureEndsTheRun) {
  // The fixture stores no account, so the launch fails as the second of three: the rename before
  // it has to stay and the folder after it must not be opened.
  auto report = run("p", {Action{.kind = "rename", .instance_id = "a1", .name = "新名字"},
                          Action{.kind = "launch", .instance_id = "a1"},
                          Action{.kind = "open_folder", .instance_id = "a1"}});
  // No account: the launch's own text.
  EXPECT_EQ(report["error"], "请先在「玩家账号」中添加并选择一个账号。");
  // Only the rename succeeded, so its message alone makes up the label; the launch's reason is in
  // the error.
  EXPECT_EQ(report["label"], "实例已重命名");
  // The final report counts 3 of 3 although the third action was not started.
  EXPECT_EQ(report["current"], 3);
  EXPECT_EQ(report["total"], 3);
  EXPECT_EQ(step_states(report),
            (std::vector<std::string>{"重命名实例:completed", "启动游戏进程:failed", "打开实例目录:pending"}));
  EXPECT_EQ(state::instance_by_id(*f.state, "a1")->name, "新名字");
  // The new name must have reached the file on disk, not only the state in memory.
  EXPECT_NE(fakes::read_file(f.state->data_dir / "state.json").find("新名字"), std::string::npos);
  // The failing step was announced before it ran, and the one after it was not.
  const auto labels = progress_labels("p");
  EXPECT_NE(std::find(labels.begin(), labels.end(), "正在执行第 2 / 3 步"), labels.end());
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "正在执行第 3 / 3 步"), labels.end());
  EXPECT_TRUE(events_named("launcher-open").empty());
}

TEST_F(PlanExecutor, PagesAreOpenedByEvents) {
  // The multiplayer action names no instance, which is allowed and shows below as an empty string
  // in its event.
  auto report = run("pages", {Action{.kind = "open_cloud"}, Action{.kind = "open_multiplayer"},
                              Action{.kind = "memory", .instance_id = "a1", .memory_mb = 4096}});
  EXPECT_TRUE(report["error"].is_null()) << report.dump();
  // Each successful action adds one line, in the order they ran.
  EXPECT_EQ(report["label"], "已打开云存档页面\n已打开联机设置向导，请按步骤完成配置\n实例内存已调整");
  auto opened = events_named("launcher-open");
  ASSERT_EQ(opened.size(), 2u);
  // The payload is ordered JSON, so the dump also fixes the order in which its keys were added.
  EXPECT_EQ(opened[0].dump(), R"({"page":"cloud"})");
  EXPECT_EQ(opened[1].dump(), R"({"instance":"","page":"multiplayer"})");
  EXPECT_EQ(state::instance_by_id(*f.state, "a1")->memory_mb, 4096u);

  // A listener that throws makes emit fail. It stays attached, so both runs below meet it.
  f.app->add_sink([](const std::string& event, const nlohmann::ordered_json&) {
    if (event == "launcher-open") throw std::runtime_error("page gone");
  });
  report = run("broken", {Action{.kind = "open_cloud"}});
  EXPECT_EQ(report["error"], "无法打开云存档页面");
  // No action succeeded, so the label falls back to its default text.
  EXPECT_EQ(report["label"], "计划执行结束");
  report = run("broken-mp", {Action{.kind = "open_multiplayer", .instance_id = "a1"}});
  EXPECT_EQ(report["error"], "无法打开联机向导");
}

TEST_F(PlanExecutor, TheFolderGoesToTheOpener) {
  const fs::path record = dir_ / "opened.txt";
  const fs::path opener = dir_ / "opener.sh";
  // The script writes under a temporary name and then renames the file, so the path polled below
  // appears only with its full content.
  fakes::write_file(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".tmp' && mv '" + record.string() +
                                ".tmp' '" + record.string() + "'\n");
  // The script is started as a program and needs the execute permission.
  fs::permissions(opener, fs::perms::owner_all);
  platform::set_desktop_opener(opener.string());
  auto report = run("folder", {Action{.kind = "open_folder", .instance_id = "a1"}});
  EXPECT_TRUE(report["error"].is_null()) << report.dump();
  EXPECT_EQ(report["label"], "已打开实例目录");
  // The opener may still be writing after the job has ended; this waits at most 500 times 10 ms,
  // about 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fakes::read_file(record), (dir_ / "games" / "a1").string());
}

TEST_F(PlanExecutor, ACancelIsSeenBeforeTheNextAction) {
  struct Case {
    const char* what;
    std::vector<Action> actions;  // the gate holds the first page opened
    std::optional<std::string> error;
    std::vector<std::string> steps;
  };
  // In the first case an action is left when the cancel arrives, so the run stops with an error
  // and that step stays pending. In the second the cancel arrives during the last action, which
  // completes, and nothing is left to stop.
  const std::vector<Case> cases = {
      {"during the first of two", {Action{.kind = "open_cloud"}, Action{.kind = "open_folder", .instance_id = "a1"}},
       "已停止计划；之前完成的步骤已保留。", {"打开云存档:completed", "打开实例目录:pending"}},
      {"during the last", {Action{.kind = "memory", .instance_id = "a1", .memory_mb = 0}, Action{.kind = "open_cloud"}},
       std::nullopt, {"调整实例内存:completed", "打开云存档:completed"}},
  };
  int index = 0;
  // Shared with the listener, which stays attached to the application and keeps its own hold on
  // the gate.
  auto gate = std::make_shared<OpenEventGate>();
  f.app->add_sink([gate](const std::string& event, const nlohmann::ordered_json&) {
    if (event == "launcher-open") gate->hold();
  });
  for (const auto& c : cases) {
    gate->reset();
    const std::string id = "cancel-" + std::to_string(index++);
    AssistantPlan plan;
    plan.id = id;
    plan.actions = c.actions;
    plan.created_at = unix_secs_from(clock_->now());
    plan.workspace = f.state->data_dir.string();
    (**assistant_runtime()->plans.lock())[id] = plan;
    ASSERT_TRUE(f.call("execute_plan", {{"id", id}, {"automatic", false}})) << c.what;
    // The order matters: wait until the action is inside emit, cancel, and only then release.
    // Released earlier, the run could reach the next action before the flag was set.
    ASSERT_TRUE(gate->wait_entered()) << c.what;
    ASSERT_TRUE(f.call("cancel_job", {{"id", id}})) << c.what;
    gate->release();
    auto report = wait_for_job_end(id);
    ASSERT_TRUE(report) << c.what;
    if (c.error) {
      EXPECT_EQ((*report)["error"], *c.error) << c.what;
    } else {
      EXPECT_TRUE((*report)["error"].is_null()) << c.what << report->dump();
    }
    // The step states show that the held action was finished and not cut off.
    EXPECT_EQ(step_states(*report), c.steps) << c.what;
  }
}

TEST_F(PlanExecutor, ReceiptsAreMasked) {
  // A source whose version is named like the stored key: the scan's answer names it.
  const fs::path source = dir_ / "other-launcher" / ".minecraft";
  import::testing::add_version(source, kAssistantStoredKey, import::testing::version_record(kAssistantStoredKey));
  AssistantPlan plan;
  plan.id = "receipts";
  // The scan succeeds and the rename fails on its blank name, so there is one receipt of each
  // outcome. run_plan does not validate, so the blank name gets as far as the action itself.
  plan.actions = {Action{.kind = "scan_external", .path = (dir_ / "other-launcher").string()},
                  Action{.kind = "rename", .instance_id = "a1", .name = "   "}};
  // run_plan expects its job to be registered already; the command usually does this.
  state::register_job(*f.state, plan.id, plan_job_steps(plan.actions));
  auto receipts = run_plan(*f.app, f.state, plan, runtime::make_cancel_flag());
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(receipts[0].action, "scan_external");
  // A scan names no instance, so the receipt holds an empty string.
  EXPECT_EQ(receipts[0].instance, "");
  EXPECT_TRUE(receipts[0].ok);
  // The key is replaced where it stood, and the rest of the scan's answer is still there, as its
  // "items" key shows.
  EXPECT_EQ(receipts[0].output.find(kAssistantStoredKey), std::string::npos) << receipts[0].output;
  EXPECT_NE(receipts[0].output.find("[REDACTED_CREDENTIAL]"), std::string::npos) << receipts[0].output;
  EXPECT_NE(receipts[0].output.find("\"items\""), std::string::npos);
  EXPECT_EQ(receipts[1].action, "rename");
  EXPECT_EQ(receipts[1].instance, "a1");
  EXPECT_FALSE(receipts[1].ok);
  EXPECT_EQ(receipts[1].output, "名称须为 1–60 个字符。");
  auto report = wait_for_job_end("receipts");
  ASSERT_TRUE(report);
  // The player sees the fixed line for a scan, not its raw answer, and the failed rename adds
  // nothing.
  EXPECT_EQ((*report)["label"], "来源实例扫描完成，AI 正在分析导入方式。");
}

}  // namespace
}  // namespace quendari::planner

namespace quendari::planner {
namespace {

// The version the install world serves, made the stand-in game: its client
// JAR, its one library and its main class, each with the digest the record names.
void serve_standin_as_installed_game(install::testing::InstallWorld& world) {
  // Works from the inside out: the JARs' digests go into the record, and the record's digest into
  // the manifest. Any later change to a JAR or the record would no longer match the digest that
  // names it.
  auto record = world.add_game();
  const auto game_jar = fakes::read_file(fakes::standin_game_jar());
  const auto library_jar = fakes::read_file(fakes::standin_library_jar());
  record["mainClass"] = fakes::kStandinMainClass;
  // The launch fills in these two placeholders; the test later finds their values in the game's
  // log.
  record["minecraftArguments"] = "--username ${auth_player_name} --userType ${user_type}";
  const std::string client_url = record["downloads"]["client"]["url"];
  // The server is given the host and the path apart, so the scheme and host are cut off the front
  // of the address.
  world.serve("piston-data.mojang.com", client_url.substr(std::string("https://piston-data.mojang.com").size()),
              game_jar);
  record["downloads"]["client"]["sha1"] = fakes::sha1_hex(game_jar);
  // A reference, so that the digest set below lands in the record itself.
  auto& artifact = record["libraries"].at(0)["downloads"]["artifact"];
  world.serve("libraries.minecraft.net", "/" + artifact["path"].get<std::string>(), library_jar);
  artifact["sha1"] = fakes::sha1_hex(library_jar);
  // Dumped once, so that the text served and the text hashed are the same bytes.
  const std::string text = record.dump();
  world.serve("piston-meta.mojang.com", "/v1/packages/" + record["id"].get<std::string>() + ".json", text);
  world.manifest["versions"].back()["sha1"] = fakes::sha1_hex(text);
  world.publish_manifest();
}

// Two installs in one plan: "new" then means the second, and the launch that
// follows really starts the second instance's game with the offline account.
TEST(PlanExecutorInstalls, NewIsTheLastInstalledInstance) {
  // The game's exit watcher holds the application by address: it must outlive the world.
  std::shared_ptr<platform::HeadlessApp> app_outliving_the_world;
  // Locals are destroyed in reverse order, so the pointer declared above this line goes last and
  // keeps the application until the world is gone.
  install::testing::InstallWorld world;
  app_outliving_the_world = world.app;
  serve_standin_as_installed_game(world);
  {
    // The inner scope gives the configuration lock back before the run, whose actions need the
    // configuration too.
    auto config = world.state->config.lock();
    (**config).accounts.push_back(state::PlayerAccount{"acc-1", "offline", "Steve", "", "", "", ""});
    (**config).active_account_id = "acc-1";
  }
  AssistantPlan plan;
  plan.id = "installs";
  // Both installs use one version under different names, so only the instance ids can show which
  // of them "new" meant.
  plan.actions = {Action{.kind = "install", .name = "第一个", .version = "1.20.1"},
                  Action{.kind = "install", .name = "第二个", .version = "1.20.1", .loader = "vanilla"},
                  Action{.kind = "launch", .instance_id = "new"}};
  state::register_job(*world.state, plan.id, plan_job_steps(plan.actions));
  auto receipts = run_plan(*world.app, world.state, plan, runtime::make_cancel_flag());
  ASSERT_EQ(receipts.size(), 3u);
  EXPECT_EQ(receipts[0].output, "已安装 第一个");
  EXPECT_EQ(receipts[1].output, "已安装 第二个");
  // Copies the list while the lock is held; the lock ends with this statement.
  const auto instances = (*world.state->config.lock())->instances;
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_NE(instances[0].id, instances[1].id);
  EXPECT_EQ(receipts[2].action, "launch");
  // The second install replaced the id of the first in the run record, so "new" gives the later
  // one.
  EXPECT_EQ(receipts[2].instance, instances[1].id);
  ASSERT_TRUE(receipts[2].ok) << receipts[2].output;
  // This only says that the process was started; its end is awaited further down.
  EXPECT_EQ(receipts[2].output, "游戏进程已启动");
  // The installer drove its own steps, action after action.
  std::vector<std::string> states;
  for (const auto& step : (*world.state->jobs.lock())->at("installs")) states.push_back(step.status);
  // Seven steps in all: three for each install and one for the launch.
  EXPECT_EQ(states, (std::vector<std::string>{"completed", "completed", "completed", "completed", "completed",
                                              "completed", "completed"}));

  // The stand-in ran in the second instance, as Steve, and its end was seen.
  const auto ended = [&] {
    // An exit event counts only when it carries the second instance's id.
    for (const auto& [name, payload] : world.app->events())
      if (name == "game-exit" && payload["id"] == instances[1].id) return true;
    return false;
  };
  // The game runs on after run_plan has returned, so its end is polled for up to 60 seconds; a
  // steady clock is not moved by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(ended()) << "the stand-in game did not end";
  // Each instance has a log named after its id, which is also how the check below tells that the
  // first was not started.
  const auto log = fakes::read_file(world.state->data_dir / "logs" / (instances[1].id + ".log"));
  // The argument lines show the placeholders filled in from the offline account: Steve as the name
  // and legacy as the user type.
  for (const char* line : {"library:standin-library loaded", "arg:--username\narg:Steve\n", "arg:--userType\narg:legacy\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_FALSE(fs::exists(world.state->data_dir / "logs" / (instances[0].id + ".log"))) << "the first was not started";
  for (const auto& [name, payload] : world.app->events())
    if (name == "game-exit") {
      // A game that started and then failed would show here as another exit code.
      EXPECT_EQ(payload["code"], 0) << payload.dump();
    }
}

}  // namespace
}  // namespace quendari::planner
