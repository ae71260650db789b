/*
 * Drives the status and cancel commands through the command fixture against a temporary data
 * folder. Most cases plant a cache or failure record on disk first and then ask for the state,
 * because the first request derives the status from those files. Others set the runtime's locks
 * and handles directly or emit progress, then look at the events the fake app collected.
 */
#include "update/status_commands.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "update/update_test_support.hpp"
#include "update/update_cache.hpp"
#include "update/update_events.hpp"

namespace quendari::update {
namespace {

namespace fs = std::filesystem;

using testing::cached_record;

class UpdateStatusTest : public ::testing::Test {
 protected:
  UpdateStatusTest() { fixture.state->data_dir = data.path(); }
  UpdateRuntime& runtime() { return *update_runtime(*fixture.app); }
  // Payloads of one event name, in the order the fake app lists them, so a test can count
  // emissions as well as read them.
  std::vector<nlohmann::ordered_json> events(std::string_view name) {
    std::vector<nlohmann::ordered_json> out;
    for (auto& [event, payload] : fixture.app->events())
      if (event == name) out.push_back(payload);
    return out;
  }
  nlohmann::ordered_json state() {
    auto answer = fixture.call("software_update_state");
    EXPECT_TRUE(answer) << answer.error();
    // EXPECT_TRUE does not stop the test, so a failed call answers a null JSON value instead of
    // dereferencing an empty result.
    return answer ? *answer : nlohmann::ordered_json();
  }
  // Declared before the fixture, so the folder is created first and removed last, after the
  // fixture that points at it is gone.
  fakes::TempDir data;
  fakes::CommandFixture fixture;
};

TEST_F(UpdateStatusTest, FirstRequestDerivesIdleAndEmitsOnce) {
  EXPECT_EQ(state().dump(),
            R"({"phase":"idle","version":null,"silent_update":false,"ready":false,"received":0,"total":null,"error":null})");
  // The second request must find the status already derived: the two calls together leave one
  // event.
  state();
  auto emitted = events("software-update-state");
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0]["phase"], "idle");
}

TEST_F(UpdateStatusTest, ACachedPackageIsReady) {
  // The record's size 5 matches the five bytes of the package; any other length would load as an
  // incomplete package.
  ASSERT_TRUE(write_update_cache(data.path(), cached_record("0.7.0", 5), "12345"));
  auto s = state();
  EXPECT_EQ(s["phase"], "ready");
  EXPECT_EQ(s["version"], "0.7.0");
  EXPECT_EQ(s["silent_update"], true);
  EXPECT_EQ(s["ready"], true);
  EXPECT_EQ(s["received"], 5);
  EXPECT_EQ(s["total"], 5);
}

TEST_F(UpdateStatusTest, FailureRecordsOfTheRunningVersionAreStale) {
  ASSERT_TRUE(save_update_failure(data.path(), "0.6.22", true, "旧的失败", "install"));
  EXPECT_EQ(state()["phase"], "idle");
  // The stale record is removed from the disk, not just left out of the answer.
  EXPECT_FALSE(fs::exists(update_error_path(data.path())));
}

TEST_F(UpdateStatusTest, AFailureWithoutVersionIsShown) {
  ASSERT_TRUE(save_update_failure(data.path(), std::nullopt, false, "检查失败", "check"));
  auto s = state();
  EXPECT_EQ(s["phase"], "error");
  EXPECT_EQ(s["error"], "检查失败");
  EXPECT_EQ(s["version"], nullptr);
}

TEST_F(UpdateStatusTest, AFailureBesideAPackageKeepsItReady) {
  ASSERT_TRUE(write_update_cache(data.path(), cached_record("0.7.0", 5), "12345"));
  ASSERT_TRUE(save_update_failure(data.path(), "0.7.0", false, "安装失败", "install"));
  auto s = state();
  EXPECT_EQ(s["phase"], "error");
  EXPECT_EQ(s["ready"], true);
  EXPECT_EQ(s["version"], "0.7.0");
  EXPECT_EQ(s["error"], "安装失败");
}

TEST_F(UpdateStatusTest, ARecordWithoutItsPackageIsAnError) {
  fs::create_directories(data / "software-updates");
  // Written by hand, because write_update_cache would put the package beside the record.
  std::ofstream(update_manifest_path(data.path())) << cached_update_text(cached_record("0.7.0", 5));
  auto s = state();
  EXPECT_EQ(s["phase"], "error");
  EXPECT_EQ(s["error"], "更新包缓存缺失，请重新检查更新。");
  EXPECT_EQ(s["silent_update"], true);
}

TEST_F(UpdateStatusTest, AnUnusableLockIsReported) {
  runtime().status_loaded.mark_broken();
  auto answer = fixture.call("software_update_state");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "更新状态读取失败");
}

TEST_F(UpdateStatusTest, CancelStopsOnlyWhatCanStop) {
  EXPECT_EQ(fixture.call("cancel_software_update")->dump(), "null");
  // The test keeps its own hold on the flag, so the store made by the command is visible here
  // after the call.
  auto stop = runtime::make_cancel_flag();
  **runtime().cancel_handle.lock() = CancelHandle{stop, false, true};
  EXPECT_EQ(fixture.call("cancel_software_update")->dump(), "null");
  EXPECT_TRUE(stop->load());
  **runtime().cancel_handle.lock() = CancelHandle{runtime::make_cancel_flag(), true, true};
  // Only the second value differs from the handle above: once the installer has started, the
  // command answers an error.
  EXPECT_EQ(fixture.call("cancel_software_update").error(), "正在安装更新，请等待应用退出或重新启动。");
}

TEST_F(UpdateStatusTest, QuietProgressChangesOnlyTheProgressEvent) {
  // Derives the status first, so that its one event is already counted: the quiet progress must
  // leave the count at 1, the shown one raises it to 2.
  state();
  emit_update_progress(*fixture.app, runtime(), false, "downloading", 10, 100);
  EXPECT_EQ(state()["phase"], "idle");
  auto progress = events("software-update-progress");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].dump(), R"({"phase":"downloading","received":10,"total":100,"silent_update":false})");
  EXPECT_EQ(events("software-update-state").size(), 1u);

  // With true the same call also changes the status; a missing total becomes null, not 0.
  emit_update_progress(*fixture.app, runtime(), true, "verifying", 7, std::nullopt);
  auto s = state();
  EXPECT_EQ(s["phase"], "verifying");
  EXPECT_EQ(s["total"], nullptr);
  EXPECT_EQ(events("software-update-state").size(), 2u);
}

TEST_F(UpdateStatusTest, ReportingAFailureKeepsAnEarlierInstallFailure) {
  // The install failure on disk and the reported prepare failure name the same version. The disk
  // keeps the first, while the runtime status shows the second.
  ASSERT_TRUE(save_update_failure(data.path(), "0.7.0", true, "安装失败", "install"));
  auto shown = report_update_failure(*fixture.app, runtime(), data.path(), "0.7.0", true, "prepare", "下载失败");
  EXPECT_EQ(shown, "下载失败");
  EXPECT_EQ((*load_update_failure(data.path()))->error, "安装失败");
  // Read from the runtime itself, since the command would run current_update_status before
  // answering.
  auto s = **runtime().update_status.lock();
  EXPECT_EQ(s.phase, "error");
  EXPECT_EQ(s.error, "下载失败");
  EXPECT_TRUE(s.silent_update);
}

}  // namespace
}  // namespace quendari::update
