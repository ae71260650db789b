/*
 * Drives the job functions through a headless app and a recording notifier, then checks what they
 * leave behind: the step statuses and flags in AppState, the emitted payloads and the shown
 * notifications. A broken table is simulated with mark_broken, after which lock() gives nothing
 * and the table itself can no longer be inspected, so the step tests then turn to the events.
 */
#include "state/jobs.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/headless_app.hpp"
#include "platform/notifier.hpp"

namespace quendari::state {
namespace {

using nlohmann::ordered_json;

// The state and the notifier are managed by the app because the job functions look them up there.
// The members share the same objects, so a test can prepare and inspect exactly what the code
// uses.
class Jobs : public ::testing::Test {
 protected:
  Jobs() {
    app.manage(state);
    app.manage<platform::Notifier>(notifier);
  }
  // The payloads of the "job-progress" events emitted so far.
  std::vector<ordered_json> progress() {
    std::vector<ordered_json> out;
    for (auto& [event, payload] : app.events())
      if (event == "job-progress") out.push_back(payload);
    return out;
  }
  // Lists the steps in the form "A=pending B=running ", with a space after the last one too. The
  // id must be registered, as at() throws otherwise, and the table must not be broken.
  std::string statuses(const std::string& id) {
    std::string out;
    auto jobs = state->jobs.lock();
    for (const auto& step : (*jobs)->at(id)) out += step.label + "=" + step.status + " ";
    return out;
  }

  platform::HeadlessApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<platform::RecordingNotifier> notifier = std::make_shared<platform::RecordingNotifier>();
};

TEST_F(Jobs, StepsMoveForwardAndTheFailedEndClosesTheRunningOne) {
  register_job(*state, "job", {"A", "B", "C"});
  EXPECT_EQ(statuses("job"), "A=pending B=pending C=pending ");
  start_job_step(app, "job", "B");
  EXPECT_EQ(statuses("job"), "A=pending B=running C=pending ");
  start_job_step(app, "job", "C");
  EXPECT_EQ(statuses("job"), "A=pending B=completed C=running ");
  // The label names no step; it is the done flag with an error that closes C as failed. A was
  // never started and stays pending, because only running steps are closed.
  emit_job_progress(app, "job", "出错了", 3, 3, true, std::string("下载失败"));
  EXPECT_EQ(statuses("job"), "A=pending B=completed C=failed ");

  auto events = progress();
  ASSERT_EQ(events.size(), 3u);
  // The whole text is compared, so the key order is pinned as well as the values.
  EXPECT_EQ(events[0].dump(),
            R"({"id":"job","label":"B","current":0,"total":1,"done":false,"error":null,"steps":[)"
            R"({"label":"A","status":"pending"},{"label":"B","status":"running"},{"label":"C","status":"pending"}]})");
  EXPECT_EQ(events[2].dump(),
            R"({"id":"job","label":"出错了","current":3,"total":3,"done":true,"error":"下载失败","steps":[)"
            R"({"label":"A","status":"pending"},{"label":"B","status":"completed"},{"label":"C","status":"failed"}]})");
}

TEST_F(Jobs, UnknownStepLabelOnlyCompletesTheRunningStep) {
  register_job(*state, "job", {"A", "B"});
  start_job_step(app, "job", "A");
  // No step matches, yet A is still completed and B is left pending. The event carries the label
  // as given.
  start_job_step(app, "job", "not a step");
  EXPECT_EQ(statuses("job"), "A=completed B=pending ");
  auto last = progress().back();
  EXPECT_EQ(last["label"], "not a step");
  EXPECT_EQ(last["current"], 0);
  EXPECT_EQ(last["total"], 1);
}

TEST_F(Jobs, SuccessfulEndCompletesAndCarriesNullError) {
  register_job(*state, "job", {"A"});
  start_job_step(app, "job", "A");
  emit_job_progress(app, "job", "完成", 1, 1, true, std::nullopt);
  EXPECT_EQ(statuses("job"), "A=completed ");
  EXPECT_TRUE(progress().back()["error"].is_null());
}

TEST_F(Jobs, RegisteringAgainReplacesTheList) {
  register_job(*state, "job", {"A"});
  start_job_step(app, "job", "A");
  // The new list starts over: A was running, and neither the step nor its status survives.
  register_job(*state, "job", {"X", "Y"});
  EXPECT_EQ(statuses("job"), "X=pending Y=pending ");
}

TEST_F(Jobs, EventsWithoutAListCarryEmptySteps) {
  emit_job_progress(app, "never-registered", "x", 1, 2, false, std::nullopt);
  EXPECT_EQ(progress().back()["steps"].dump(), "[]");

  register_job(*state, "job", {"A"});
  // The list exists but can no longer be read, so the event falls back to an empty array.
  state->jobs.mark_broken();
  start_job_step(app, "job", "A");  // statuses cannot change, the event still goes out
  EXPECT_EQ(progress().back()["steps"].dump(), "[]");
  EXPECT_EQ(progress().back()["label"], "A");
}

TEST_F(Jobs, BrokenTableAtRegistrationLeavesTheJobWithoutAList) {
  state->jobs.mark_broken();
  register_job(*state, "job", {"A"});
  emit_job_progress(app, "job", "A", 0, 1, false, std::nullopt);
  EXPECT_EQ(progress().back()["steps"].dump(), "[]");
}

TEST_F(Jobs, WithoutManagedStateEventsStillGoOut) {
  // This app has a main window and a notifier but no AppState, so neither the notification setting
  // nor a step list can be read.
  platform::HeadlessApp bare;
  auto window = bare.add_window("main");
  auto notes = std::make_shared<platform::RecordingNotifier>();
  bare.manage<platform::Notifier>(notes);
  emit_job_progress(bare, "job", "x", 1, 1, true, std::nullopt);
  ASSERT_EQ(bare.events().size(), 1u);
  EXPECT_EQ(bare.events()[0].second["steps"].dump(), "[]");
  EXPECT_TRUE(notes->shown().empty()) << "no state, no notification";
}

TEST_F(Jobs, NotificationOnlyAtTheEndWhileTheWindowIsBehind) {
  auto window = app.add_window("main");

  window->focused = true;
  emit_job_progress(app, "j1", "x", 1, 1, true, std::nullopt);
  EXPECT_TRUE(notifier->shown().empty()) << "window in front";

  window->focused = false;
  emit_job_progress(app, "j2", "x", 0, 1, false, std::nullopt);
  EXPECT_TRUE(notifier->shown().empty()) << "not the final event";
  // Neither j2 nor j3 was registered: the end of a job notifies without a step list, and the
  // presence of an error alone chooses between the two texts.
  emit_job_progress(app, "j2", "x", 1, 1, true, std::nullopt);
  emit_job_progress(app, "j3", "x", 1, 1, true, std::string("失败"));
  auto shown = notifier->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], std::make_pair(std::string("Quendari · 任务已完成"), std::string("操作已完成，可以返回启动器查看结果。")));
  EXPECT_EQ(shown[1], std::make_pair(std::string("Quendari · 任务未完成"), std::string("打开启动器查看原因，已完成的步骤会保留。")));
}

// Each case ends a job with a different condition for the notification unmet. All four emits are
// final ones, so the count at the end shows that no event was lost along with its notification.
TEST_F(Jobs, NoNotificationWhenSwitchedOffUnreadableOrWithoutAWindow) {
  emit_job_progress(app, "j", "x", 1, 1, true, std::nullopt);
  EXPECT_TRUE(notifier->shown().empty()) << "no main window";

  auto other = app.add_window("settings");
  other->focused = false;
  emit_job_progress(app, "j", "x", 1, 1, true, std::nullopt);
  EXPECT_TRUE(notifier->shown().empty()) << "only the main window counts";

  auto window = app.add_window("main");
  window->focused = false;
  {
    // The inner scope frees the config lock before the emit, which locks the config itself.
    auto config = state->config.lock();
    (*config)->settings.notifications = false;
  }
  emit_job_progress(app, "j", "x", 1, 1, true, std::nullopt);
  EXPECT_TRUE(notifier->shown().empty()) << "setting off";

  {
    // Switched back on first, so that only the broken lock can keep the notification away.
    auto config = state->config.lock();
    (*config)->settings.notifications = true;
  }
  state->config.mark_broken();
  emit_job_progress(app, "j", "x", 1, 1, true, std::nullopt);
  EXPECT_TRUE(notifier->shown().empty()) << "unreadable setting counts as off";
  EXPECT_EQ(progress().size(), 4u) << "the events go out regardless";
}

TEST_F(Jobs, AFailingNotificationServiceDoesNotStopTheEvent) {
  auto window = app.add_window("main");
  window->focused = false;
  notifier->fail_next = true;
  emit_job_progress(app, "j", "x", 1, 1, true, std::nullopt);
  // The fake records the attempt even though it fails. One attempt and one event together show
  // that the failure was met and then ignored.
  EXPECT_EQ(notifier->shown().size(), 1u);
  EXPECT_EQ(progress().size(), 1u);
}

TEST_F(Jobs, CancelSetsOnlyARegisteredFlag) {
  auto flag = add_cancel_flag(*state, "job");
  ASSERT_TRUE(flag.has_value());
  EXPECT_FALSE((*flag)->load());
  // An unknown id succeeds and leaves the other job's flag alone.
  EXPECT_TRUE(cancel_job(*state, "other").has_value());
  EXPECT_FALSE((*flag)->load());
  EXPECT_TRUE(cancel_job(*state, "job").has_value());
  EXPECT_TRUE((*flag)->load());

  remove_cancel_flag(*state, "job");
  // The test keeps its own hold on this flag after the removal below, so it can see that
  // cancel_job no longer reaches it.
  auto later = add_cancel_flag(*state, "job");
  ASSERT_TRUE(later.has_value());
  remove_cancel_flag(*state, "job");
  EXPECT_TRUE(cancel_job(*state, "job").has_value());
  EXPECT_FALSE((*later)->load()) << "a removed flag can no longer be set";
}

TEST_F(Jobs, AStepAppendedToARunningJob) {
  register_job(*state, "job", {"a"});
  append_job_step(*state, "job", "b");
  append_job_step(*state, "gone", "b");  // no such job: nothing
  // Step a stays pending, since appending changes no existing step. The lock is a temporary freed
  // at the end of the statement, so the next line can take it again.
  EXPECT_EQ((*state->jobs.lock())->at("job"), (std::vector<JobStep>{{"a", "pending"}, {"b", "running"}}));
  EXPECT_FALSE((*state->jobs.lock())->contains("gone"));
  state->jobs.mark_broken();
  append_job_step(*state, "job", "c");  // ignored, no crash
}

TEST_F(Jobs, AReusedIdKeepsTheLaterFlag) {
  auto first = add_cancel_flag(*state, "request");
  // Replaces the table's entry under the same id, while the first flag lives on with its holder.
  auto second = add_cancel_flag(*state, "request");
  ASSERT_TRUE(first && second);
  // The first holder ends: the second's entry stays and can still be set.
  ASSERT_TRUE(remove_cancel_flag_if(*state, "request", *first));
  ASSERT_TRUE(cancel_job(*state, "request"));
  EXPECT_TRUE((*second)->load());
  EXPECT_FALSE((*first)->load());
  ASSERT_TRUE(remove_cancel_flag_if(*state, "request", *second));
  // With the matching flag the entry does go, leaving nothing behind.
  EXPECT_TRUE((*state->cancel_flags.lock())->empty());

  state->cancel_flags.mark_broken();
  auto broken = remove_cancel_flag_if(*state, "request", *second);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "任务锁定失败");
}

TEST_F(Jobs, ABrokenFlagTableGivesTheLockText) {
  state->cancel_flags.mark_broken();
  auto cancelled = cancel_job(*state, "job");
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "任务锁定失败");
  auto added = add_cancel_flag(*state, "job");
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error(), "任务锁定失败");
  // This function returns nothing, so a broken table goes unreported here.
  remove_cancel_flag(*state, "job");  // ignored
}

}  // namespace
}  // namespace quendari::state
