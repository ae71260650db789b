/*
 * Runs the index and delete commands against a fake service and inspects both the answers and the
 * requests it received. The main fixture enrols first and keeps the device key, so tests can seal
 * previews as this device. A second group skips enrolment to check the refusals.
 */
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "backup/backup_test_support.hpp"
#include "backup/device_key.hpp"
#include "backup/job_commands.hpp"
#include "backup/sealed_json.hpp"
#include "core/uuid.hpp"

namespace quendari::backup {
namespace {

// Loading without `create` proves that enrolment stored the seed, and the key matches the one the
// commands will load.
struct IndexAndDelete : BackupServiceTest {
  void SetUp() override {
    BackupServiceTest::SetUp();
    ASSERT_TRUE(f.call("backup_enroll", {{"url", default_backup_url()}}).has_value());
    key = load_device_key(false).value();
  }
};

TEST_F(IndexAndDelete, PreviewsAreOpenedAndEverythingElseKept) {
  const nlohmann::json preview = {{"world", "世界"}, {"instance", "实例"}, {"file_count", 3}, {"skipped", 1}};
  const auto other = test_device_key("another machine");
  // One preview sealed for this device, one sealed by another key, one entry without a preview and
  // two entries that are not objects.
  service.set_index_extra(
      {{"quota", 10}},
      nlohmann::json::array({
          {{"id", "a"}, {"preview", seal_json(key, "a:preview", preview).value()}, {"size", 99}},
          {{"id", "b"}, {"preview", seal_json(other, "b:preview", preview).value()}},
          {{"id", "c"}, {"created", 5}},
          "not an object",
          nullptr,
      }));
  auto answer = f.call("backup_index");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const auto& list = (*answer)["snapshots"];
  ASSERT_EQ(list.size(), 5u);
  // Members come out in alphabetical order because the answer was built as plain json before its
  // conversion. The extra "size" survives.
  EXPECT_EQ(list[0].dump(), R"({"file_count":3,"id":"a","instance":"实例","size":99,"skipped":1,"world":"世界"})");
  EXPECT_EQ(list[1].dump(), R"({"error":"此存档无法在当前设备解密，或清单已损坏","id":"b"})");
  // A missing preview is opened as an empty text, hence the size error instead of the decryption
  // error above.
  EXPECT_EQ(list[2].dump(), R"({"created":5,"error":"存档清单大小无效","id":"c"})");
  EXPECT_EQ(list[3], "not an object");
  EXPECT_TRUE(list[4].is_null());
  EXPECT_EQ((*answer)["quota"], 10);
  const auto index = service.requests("index").at(0);
  EXPECT_EQ(index.method, "GET");
  EXPECT_EQ(index.target, "/tolvaren/backup/backup.php?action=index");
}

TEST_F(IndexAndDelete, AnswersThatAreNotTheUsualObject) {
  service.set_index_body(R"({"other":1})");
  // The absent list is added as null, but an answer that is an array passes through untouched.
  EXPECT_EQ(f.call("backup_index")->dump(), R"({"other":1,"snapshots":null})");
  service.set_index_body(R"([1,2])");
  EXPECT_EQ(f.call("backup_index")->dump(), "[1,2]");
}

TEST_F(IndexAndDelete, DeleteSendsTheIdUnchangedAndRefusesWhileATaskRuns) {
  ASSERT_TRUE(f.call("backup_delete", {{"id", " odd/id "}}).has_value());
  EXPECT_EQ(service.requests("delete").at(0).body, R"({"id":" odd/id "})");

  // Stands in for a running task; the time limit below shows that deletion does not wait for it.
  auto held = f.state->operation_lock.lock();
  const auto started = std::chrono::steady_clock::now();
  auto refused = f.call("backup_delete", {{"id", "x"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kWaitForRunningTask);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  // Still the one request from before, so the refusal came ahead of any sending.
  EXPECT_EQ(service.requests("delete").size(), 1u);
}

using IndexUnenrolled = BackupServiceTest;

TEST_F(IndexUnenrolled, RefusedBeforeAnyRequestAndWithoutAJob) {
  EXPECT_EQ(f.call("backup_index").error(), kNotEnrolled);
  // The instance is looked up before the key: an unknown one is reported even though the device is
  // not enrolled.
  EXPECT_EQ(f.call("backup_restore", {{"instance", "x"}, {"id", "s"}}).error(), state::kInstanceNotFound);
  f.add_instance("inst", "实例");
  EXPECT_EQ(f.call("backup_restore", {{"instance", "inst"}, {"id", "s"}}).error(), kNotEnrolled);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(f.state->cancel_flags.lock().value()->empty());
  EXPECT_TRUE(f.app->events().empty());
}

}  // namespace
}  // namespace quendari::backup
