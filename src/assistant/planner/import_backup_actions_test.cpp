// The import_external and backup_world actions.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/planner/import_external_action.hpp"
#include "assistant/planner/plan_run.hpp"
#include "assistant/planner/planner_test_support.hpp"
#include "backup/backup_service.hpp"
#include "backup/backup_test_support.hpp"
#include "backup/device_fingerprint.hpp"
#include "import/import_test_support.hpp"
#include "state/state_file.hpp"

namespace quendari::planner {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using assistant::Action;

// Gives each test another launcher's folder with two versions and a world, and calls the import
// action on it directly.
class ImportAndBackupActions : public AssistantTest {
 protected:
  void SetUp() override {
    AssistantTest::SetUp();
    import::testing::add_version(source() / ".minecraft", "1.20.1", import::testing::version_record("1.20.1"));
    import::testing::add_version(source() / ".minecraft", "1.20.1-Fabric",
                                 import::testing::version_record("1.20.1-Fabric", "net.fabricmc:fabric-loader:0.16.9",
                                                                 "1.20.1"),
                                 false);
    import::testing::add_world(source() / ".minecraft", "世界");
  }
  void TearDown() override {
    set_external_copy_for_testing(nullptr);
    AssistantTest::TearDown();
  }
  fs::path source() const { return dir_ / "hmcl"; }
  PlanRun plan_run(const std::string& job = "job-actions") {
    return PlanRun{*f.app, f.state, job, runtime::make_cancel_flag(), std::nullopt};
  }
  ActionOutcome import_with(std::optional<std::string> version, std::optional<std::string> name) {
    auto run = plan_run();
    return run_import_external_action(
        run, Action{.kind = "import_external", .name = std::move(name), .version = std::move(version), .path = source().string()});
  }
};

// Walks through the refusals in the order the action checks them, then lets the copy itself fail.
// Nothing may be imported and the source must stay as it was.
TEST_F(ImportAndBackupActions, ImportRefusals) {
  import::testing::add_version(source() / ".minecraft", "1.19.4", import::testing::version_record("1.19.4"), false);
  // Taken from a scan of the same folder, so the test demands that the action pass on the scan's
  // own reason, whatever its wording.
  std::string missing_jar_reason;
  {
    auto scan = f.call("scan_external_instances", {{"source", source().string()}});
    ASSERT_TRUE(scan) << scan.error();
    for (const auto& item : (*scan)["items"])
      if (item["version"] == "1.19.4") missing_jar_reason = item["reason"].get<std::string>();
  }
  // An empty text would mean the scan did not list 1.19.4 or gave no reason, and the row below
  // would prove nothing.
  ASSERT_FALSE(missing_jar_reason.empty());
  const std::string before = import::testing::tree_fingerprint(source());
  struct Case {
    std::optional<std::string> version;
    std::optional<std::string> name;
    std::string error;
  };
  // Without a version several candidates remain; 1.12.2 leaves none; 1.19.4 leaves one that is not
  // ready. The last row finds a ready candidate and fails only on its name, one character over 60.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "来源含多个实例，请先扫描并明确 version；不会自行猜测。"},
      {"1.12.2", std::nullopt, "没有找到对应的完整实例，请先扫描来源并核对版本。"},
      {"1.19.4", std::nullopt, missing_jar_reason},
      {"1.20.1", std::string(61, 'n'), "名称须为 1–60 个字符。"},
  };
  for (const auto& c : cases) {
    auto refused = import_with(c.version, c.name);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error(), c.error);
  }
  // The exception is thrown on the worker, where the action catches it and turns it into an
  // answer; uncaught, it would leave the waiting caller without a result.
  set_external_copy_for_testing([](auto&&...) -> Result<std::string> { throw std::runtime_error("worker died"); });
  auto interrupted = import_with("1.20.1", std::nullopt);
  ASSERT_FALSE(interrupted);
  EXPECT_EQ(interrupted.error(), "来源导入中断，原文件保留。");
  // The action holds the lock only as long as its local guard lives, so it must be free again even
  // after the failed copy.
  EXPECT_TRUE(f.state->operation_lock.try_lock().has_value());
  EXPECT_TRUE((*f.state->config.lock())->instances.empty());
  EXPECT_EQ(import::testing::tree_fingerprint(source()), before);
}

TEST_F(ImportAndBackupActions, ImportThroughAPlan) {
  const std::string before = import::testing::tree_fingerprint(source());
  // Two answers are scripted: the first becomes the plan, the second serves the analysis of the
  // receipt that follows the import.
  script({plan_answer({{"message", "导入"},
                       {"actions", json::array({{{"kind", "import_external"},
                                                 {"path", source().string()},
                                                 {"version", "1.20.1"},
                                                 {"name", "导入的实例"}}})}}),
          plan_answer({{"message", "已导入。"}, {"actions", json::array()}})});
  auto plan = ask("把 HMCL 里的 1.20.1 导进来");
  ASSERT_TRUE(plan) << plan.error();
  const std::string id = (*plan)["id"];
  ASSERT_TRUE(f.call("execute_plan", {{"id", id}, {"automatic", false}}));
  auto report = wait_for_job_end(id);
  ASSERT_TRUE(report);
  EXPECT_TRUE((*report)["error"].is_null()) << report->dump();
  std::vector<std::string> steps;
  for (const auto& step : (*report)["steps"])
    steps.push_back(step["label"].get<std::string>() + ":" + step["status"].get<std::string>());
  // The list is compared whole, so a step added, renamed, reordered or left unfinished fails the
  // test.
  EXPECT_EQ(steps, (std::vector<std::string>{"检查来源实例:completed", "复制并导入实例:completed",
                                             "刷新实例列表:completed", "AI 分析执行回执:completed"}));
  // The instances are copied out, and the config lock is given back at the end of the statement.
  const auto instances = (*f.state->config.lock())->instances;
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(instances[0].name, "导入的实例");
  EXPECT_EQ(instances[0].version, "1.20.1");
  EXPECT_EQ(events_named("instances-changed").size(), 1u);
  EXPECT_EQ(import::testing::tree_fingerprint(source()), before);
}

// Sends the backup calls to a fake service and sets up one instance, a1, with one world in its
// saves folder, the world the action is asked to upload.
class BackupWorldAction : public AssistantTest {
 protected:
  void SetUp() override {
    AssistantTest::SetUp();
    f.state->net_overrides = service_.overrides();
    backup::use_quick_backup_limits(*f.state);
    add_instance(assistant_instance(dir_.path(), "a1", "生存服"));
    backup::make_world(dir_ / "games" / "a1" / "saves" / "世界");
  }
  ActionOutcome back_up() {
    // The job id differs from the other fixture's, so progress events can be matched to this
    // backup.
    PlanRun run{*f.app, f.state, "plan-backup", runtime::make_cancel_flag(), std::nullopt};
    return run_backup_world_action(run, Action{.kind = "backup_world", .instance_id = "a1", .path = "世界"}, "a1");
  }
  // The name of the stored key depends on the fingerprint of the machine running the test, so it
  // is worked out and not written down.
  std::string seed_entry() { return "backup-master-" + backup::device_fingerprint().value(); }

  fakes::FakeBackupService service_;
};

TEST_F(BackupWorldAction, RegistersWithoutACodeAndUploads) {
  // Saved first so that state.json exists; the test later compares it whole to show that
  // registering changed no settings there.
  ASSERT_TRUE(state::persist_state(*f.state));
  const std::string state_file = fakes::read_file(f.state->data_dir / "state.json");
  // The key must be absent now, otherwise finding it after the backup would not show that the
  // action made it.
  ASSERT_FALSE(store_->peek(seed_entry()).has_value());

  auto summary = back_up();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_TRUE(store_->peek(seed_entry()).has_value());
  auto registrations = service_.requests("register");
  ASSERT_EQ(registrations.size(), 1u);
  const json body = json::parse(registrations[0].body);
  EXPECT_FALSE(body.contains("code")) << registrations[0].body;
  // Besides the missing code, the count of four fields keeps anything else from slipping into the
  // registration.
  EXPECT_EQ(body.size(), 4u);
  // The service checks the signature before it records the device.
  EXPECT_TRUE(service_.registered(body["device"]));
  const auto snapshots = service_.snapshots();
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_TRUE(snapshots.begin()->second.committed);
  bool under_plan = false;
  // One progress event under the plan's id is enough; with no events at all the flag stays false
  // and the test fails.
  for (const auto& payload : events_named("job-progress")) under_plan |= payload["id"] == "plan-backup";
  EXPECT_TRUE(under_plan);
  EXPECT_EQ(fakes::read_file(f.state->data_dir / "state.json"), state_file);
  EXPECT_TRUE(f.state->operation_lock.try_lock().has_value());
}

TEST_F(BackupWorldAction, ARunningGameIsRefused) {
  (**f.state->processes.lock())["a1"] = state::RunningGame{"a1", 0, 0};
  // The action has no check of its own for a running game; the refusal comes from the backup calls
  // it makes and is passed on as it is.
  auto refused = back_up();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "请先保存并退出游戏，再进行一致的存档备份");
}

}  // namespace
}  // namespace quendari::planner
