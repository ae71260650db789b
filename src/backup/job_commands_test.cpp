/*
 * Drives enrolment and backup jobs through the command interface with a fake service and an
 * in-memory credential store. Tests read results from several sides: the command's answer, the
 * requests received, the stored seed, the saved settings and the job's final event. Jobs run in
 * the background, so the queueing tests hold the operation lock themselves and release it when
 * they want work to proceed.
 */
#include "backup/job_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "backup/backup_job.hpp"
#include "backup/backup_test_support.hpp"
#include "backup/upload_job.hpp"
#include "backup/world_collection.hpp"
#include "state/jobs.hpp"

namespace quendari::backup {
namespace {

namespace fs = std::filesystem;
using fakes::BackupReply;
using std::chrono::milliseconds;

// The entry name uses the real device fingerprint, since the commands here are not given a fixed
// one.
struct Commands : BackupServiceTest {
  std::string seed_entry() { return "backup-master-" + device_fingerprint().value(); }
  bool enrol() { return f.call("backup_enroll", {{"url", default_backup_url()}, {"code", "abc"}}).has_value(); }
};

TEST_F(Commands, EnrolmentRegistersOnceAndStoresTheAddress) {
  // 2 + 124 + 2 = 128 bytes, exactly the limit, which applies before trimming; the service must
  // receive just the 124.
  const std::string code = "  " + std::string(124, 'c') + "  ";
  ASSERT_EQ(code.size(), 128u);
  auto answer = f.call("backup_enroll", {{"url", default_backup_url()}, {"code", code}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(answer->is_null());
  auto registers = service.requests("register");
  ASSERT_EQ(registers.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(registers[0].body)["code"], std::string(124, 'c'));
  EXPECT_EQ(registers[0].authorization, "Bearer");  // the server drops the trailing space
  EXPECT_EQ((**f.state->config.lock()).settings.backup_url, default_backup_url());
  // Reads the file as well, because the setting in memory alone would not survive a restart.
  const auto written = nlohmann::json::parse(fakes::read_file(f.state->data_dir / "state.json"));
  EXPECT_EQ(written["settings"]["backup_url"], default_backup_url());

  // Enrolling again keeps the seed, so the service sees the same device.
  const auto seed = f.store->peek(seed_entry());
  ASSERT_TRUE(enrol());
  EXPECT_EQ(f.store->peek(seed_entry()), seed);
  EXPECT_EQ(nlohmann::json::parse(service.requests("register").at(1).body)["device"],
            nlohmann::json::parse(registers[0].body)["device"]);
}

TEST_F(Commands, EnrolmentRefusals) {
  std::string url = default_backup_url();
  // The address is compared byte for byte, so a change of case or an added slash is refused.
  std::string upper = url;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // 1 + 127 + 1 = 129 bytes: too long, although the trimmed code would fit.
  const std::string long_code = " " + std::string(127, 'c') + " ";
  const std::pair<nlohmann::json, const char*> cases[] = {
      {{{"url", url + "/"}}, kBackupUrlFixed},
      {{{"url", upper}}, kBackupUrlFixed},
      {{{"url", url}, {"code", long_code}}, kEnrolCodeTooLong},
  };
  for (const auto& [args, expected] : cases) {
    auto answer = f.call("backup_enroll", args);
    ASSERT_FALSE(answer.has_value()) << args.dump();
    EXPECT_EQ(answer.error(), expected);
  }
  // Both checks come before the key is loaded, so a refusal neither sends a request nor leaves a
  // seed behind.
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(f.store->stores.load(), 0);
}

TEST_F(Commands, FailedRegistrationKeepsSettingsAndSeed) {
  service.script("register", {BackupReply{403, R"({"error":"登记码无效"})"}});
  auto answer = f.call("backup_enroll", {{"url", default_backup_url()}, {"code", "bad"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "云备份：登记码无效（HTTP 403）");
  // Compared with a default Settings, as registration failed before the address was assigned or
  // written to disk.
  EXPECT_EQ((**f.state->config.lock()).settings.backup_url, state::Settings{}.backup_url);
  EXPECT_FALSE(fs::exists(f.state->data_dir / "state.json"));
  // The seed was stored before the request, so the next attempt registers the same device.
  EXPECT_TRUE(f.store->peek(seed_entry()).has_value());
}

TEST_F(Commands, JobsAreRefusedAtOnceWithoutInstanceOrEnrolment) {
  f.add_instance("inst", "实例");
  EXPECT_EQ(f.call("backup_start", {{"instance", "nope"}, {"world", "w"}}).error(), state::kInstanceNotFound);
  EXPECT_EQ(f.call("backup_start", {{"instance", "inst"}, {"world", "w"}}).error(), kNotEnrolled);
  // No cancel flag and no event: the calls failed before a job was set up.
  EXPECT_TRUE(f.state->cancel_flags.lock().value()->empty());
  EXPECT_TRUE(f.app->events().empty());
}

TEST_F(Commands, BackupJobsQueueBehindTheOperationLockAndEndCleanly) {
  make_world(f.add_instance("inst", "实例") / "w");
  ASSERT_TRUE(enrol());
  // Held in an optional so that the test can release it midway with reset().
  std::optional<runtime::OperationLock::Holder> held = f.state->operation_lock.lock();
  auto first = f.call("backup_start", {{"instance", "inst"}, {"world", "w"}});
  // Accepted although the world does not exist; that is found out inside the job, which reports it
  // in its final event.
  auto second = f.call("backup_start", {{"instance", "inst"}, {"world", "missing"}});
  ASSERT_TRUE(first && second);
  // Gives the jobs time to go wrong: an upload that ignored the lock would show up as a second
  // request.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(final_event(first->get<std::string>(), milliseconds(1)).has_value()) << "waits for the lock";
  EXPECT_EQ(service.requests().size(), 1u) << "only the registration so far";

  // Enrolment waits for the lock too.
  fakes::Answers enrolled;
  // Dispatched with a reply collector, because a direct call would wait for the lock this test is
  // holding.
  fakes::dispatch_command(f.ctx(), "backup_enroll", {{"url", default_backup_url()}}, enrolled.reply());
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(enrolled.count(), 0u);

  held.reset();
  auto done = final_event(first->get<std::string>());
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->dump(), R"({"id":")" + first->get<std::string>() +
                              R"(","label":"已备份「w」：1 个文件；跳过 0 个非存档文件","current":1,"total":1,"done":true,"error":null,"steps":[]})");
  auto failed = final_event(second->get<std::string>());
  ASSERT_TRUE(failed.has_value());
  // The label carries the general failure text and "error" the specific reason.
  EXPECT_EQ((*failed)["label"], kBackupJobFailed);
  EXPECT_EQ((*failed)["error"], kWorldNoLevelDat);
  ASSERT_TRUE(enrolled.wait_for(1));

  // Nothing after the final events, no flag left, the lock free.
  const auto requests = service.requests().size();
  // The count is taken after the final events and compared again later, to catch work that
  // outlives its job.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(service.requests().size(), requests);
  EXPECT_TRUE(f.state->cancel_flags.lock().value()->empty());
  // The temporary holder lets go at the end of the statement.
  EXPECT_TRUE(f.state->operation_lock.try_lock().has_value());
}

TEST_F(Commands, FailedUploadEndsWithNoFurtherRequest) {
  make_world(f.add_instance("inst", "实例") / "w");
  ASSERT_TRUE(enrol());
  // Scripts the failure at the commit request, after the earlier steps of the upload have run.
  service.script("commit", {BackupReply{500, R"({"error":"磁盘已满"})"}});
  auto id = f.call("backup_start", {{"instance", "inst"}, {"world", "w"}});
  ASSERT_TRUE(id.has_value());
  auto done = final_event(id->get<std::string>());
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ((*done)["error"], "云备份：磁盘已满（HTTP 500）");
  const auto requests = service.requests().size();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(service.requests().size(), requests);
  // The commit is the last request, so the job neither retries nor sends anything after it.
  EXPECT_EQ(service.requests().back().action, "commit");
  EXPECT_TRUE(f.state->cancel_flags.lock().value()->empty());
  EXPECT_TRUE(f.state->operation_lock.try_lock().has_value());
}

}  // namespace
}  // namespace quendari::backup
