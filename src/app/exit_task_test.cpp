// Shut-down: run events, the exit task's multiplayer steps and the update step,
// over fake rooms, servers and update hooks with shrunk waits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/exit_task.hpp"
#include "app/exit_update_step.hpp"
#include "app/run_events.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/room_fakes.hpp"
#include "platform/headless_app.hpp"
#include "state/app_state.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "update/update_hooks.hpp"
#include "update/update_runtime.hpp"

namespace quendari::app {
namespace {

using namespace std::chrono_literals;
using multiplayer::fakes::FakeLink;
using multiplayer::fakes::fake_room;

update::CachedUpdate cached_update(std::string version) {
  update::CachedUpdate cached;
  cached.version = std::move(version);
  return cached;
}

struct FakeUpdateHooks : update::UpdateHooks {
  std::mutex mutex;
  int exits_seen = 0;  // restore_update_status runs once per exit task that reaches the update step
  std::optional<update::CachedUpdate> cached;
  bool busy = false;
  bool installer_fails = false;
  bool verify_throws = false;
  int installs = 0;
  int caches_cleared = 0;
  std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> recorded;  // operation, version, text
  std::vector<std::string> written;

  Status restore_update_status(platform::AppHandle&, state::AppState&) override {
    std::lock_guard lock(mutex);
    ++exits_seen;
    return ok();
  }
  Result<std::optional<update::CachedUpdate>> load_cached_update(const std::filesystem::path&) override {
    return cached;
  }
  Result<update::EvaluatedUpdate> check_cached_update(const update::CachedUpdate& c) override {
    return update::EvaluatedUpdate{c.version};
  }
  Status ensure_idle_for_update(platform::AppHandle&, state::AppState&) override {
    if (busy) return fail("请先退出游戏、结束联机，并等待当前任务完成，再更新 Quendari。");
    return ok();
  }
  Result<std::optional<update::ReleaseRecord>> install_update_package(platform::AppHandle&,
                                                                      const update::EvaluatedUpdate& u) override {
    return std::optional<update::ReleaseRecord>(update::ReleaseRecord{u.version});
  }
  Result<update::VerifiedPackage> verify_package_before_install(const update::ReleaseRecord& r) override {
    if (verify_throws) throw std::runtime_error("worker died");
    return update::VerifiedPackage{r.version};
  }
  std::expected<void, update::InstallerError> run_update_installer(const update::VerifiedPackage&) override {
    std::lock_guard lock(mutex);
    ++installs;
    if (installer_fails) return std::unexpected(update::InstallerError{"installer exited with 1603"});
    return {};
  }
  std::string update_error_message(const update::InstallerError& e) override { return "安装失败：" + e.detail; }
  void emit_update_progress(platform::AppHandle& app, const std::string& phase) override {
    (void)app.emit("software-update-progress", phase);
  }
  void record_update_failure(platform::AppHandle&, const std::filesystem::path&, const std::optional<std::string>& v,
                             bool, const std::string& op, const std::string& text) override {
    std::lock_guard lock(mutex);
    recorded.emplace_back(op, v, text);
  }
  Status write_update_failure(const std::filesystem::path&, const std::optional<std::string>&, bool,
                              const std::string&, const std::string& text) override {
    std::lock_guard lock(mutex);
    written.push_back(text);
    return ok();
  }
  Status clear_update_cache(const std::filesystem::path&) override {
    std::lock_guard lock(mutex);
    ++caches_cleared;
    return ok();
  }
  Status remove_last_error(const std::filesystem::path&) override { return ok(); }
};

class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path();
    state = std::make_shared<state::AppState>();
    state->data_dir = dir;
    state->timeouts.exit_room_wait = 300ms;
    state->timeouts.exit_poll = 10ms;
    app.manage(mp);
    app.manage(runtime);
    app.manage<update::UpdateHooks>(hooks);
    app.manage(state);
    // The shell: every exit request goes through the run-event handler; one
    // that is let through ends "the process".
    app.on_exit_request = [this](int code) {
      platform::ExitRequest request(code);
      handle_run_event(app, request);
      if (request.prevented()) return;
      std::lock_guard lock(mutex);
      exits.push_back(code);
      changed.notify_all();
    };
  }

  std::optional<int> wait_exit(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, limit, [&] { return !exits.empty(); })) return std::nullopt;
    return exits.front();
  }
  std::vector<nlohmann::json> shutdown_errors() {
    std::vector<nlohmann::json> out;
    for (auto& [name, payload] : app.events())
      if (name == kMultiplayerShutdownErrorEvent) out.push_back(payload);
    return out;
  }
  bool wait_shutdown_error(std::chrono::milliseconds limit = 5s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!shutdown_errors().empty() && runtime->exit_state.load() == update::kRunning) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void add_room(const std::string& instance, multiplayer::MultiplayerRoom room) {
    auto rooms = mp->rooms.lock();
    ASSERT_TRUE(rooms);
    (*rooms)->emplace(instance, std::move(room));
  }
  std::string room_status(const std::string& instance) {
    auto rooms = mp->rooms.lock();
    return (*rooms)->at(instance).session.status;
  }

  fakes::TempDir scratch;
  std::filesystem::path dir;
  platform::HeadlessApp app;
  std::shared_ptr<multiplayer::Multiplayer> mp = std::make_shared<multiplayer::Multiplayer>();
  std::shared_ptr<update::UpdateRuntime> runtime = std::make_shared<update::UpdateRuntime>();
  std::shared_ptr<FakeUpdateHooks> hooks = std::make_shared<FakeUpdateHooks>();
  std::shared_ptr<state::AppState> state;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> exits;
};

TEST_F(ExitTest, TwoCloseRequestsRunOneExitTaskAndExitWithTheFirstCode) {
  // A pending join keeps the first exit task busy while the second request comes.
  auto join = runtime::make_cancel_flag();
  (*mp->pending_joins.lock())->emplace("inst", join);
  std::thread join_task([&] {
    while (!join->load()) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    (*mp->pending_joins.lock())->erase("inst");
  });
  app.request_exit(3);
  app.request_exit(5);
  EXPECT_EQ(wait_exit(), 3);
  join_task.join();
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(exits, std::vector<int>{3});
  EXPECT_EQ(hooks->exits_seen, 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "state.json"));
  EXPECT_EQ(runtime->exit_state.load(), update::kExitAllowed);
}

TEST_F(ExitTest, WindowCloseIsHeldBackAndBecomesAnExitWithCodeZero) {
  auto window = app.add_window("main");
  platform::WindowEvent close(platform::WindowEvent::Kind::close_requested);
  handle_window_event(app, *window, close);
  EXPECT_TRUE(close.prevented());
  EXPECT_EQ(wait_exit(), 0);
  platform::WindowEvent focus(platform::WindowEvent::Kind::focused);
  handle_window_event(app, *window, focus);
  EXPECT_FALSE(focus.prevented());
}

TEST_F(ExitTest, PendingJoinThatNeverEndsGivesUpAndALaterCloseTriesAgain) {
  auto join = runtime::make_cancel_flag();
  auto job = runtime::make_cancel_flag();
  (*mp->pending_joins.lock())->emplace("inst", join);
  (*state->cancel_flags.lock())->emplace("job-1", job);
  app.request_exit(0);
  ASSERT_TRUE(wait_shutdown_error());
  EXPECT_EQ(shutdown_errors(), std::vector<nlohmann::json>{kExitPreparationsPending});
  EXPECT_TRUE(join->load());
  EXPECT_TRUE(job->load());
  EXPECT_FALSE(wait_exit(50ms));
  EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));

  (*mp->pending_joins.lock())->clear();
  app.request_exit(0);
  EXPECT_EQ(wait_exit(), 0);
}

TEST_F(ExitTest, HostedServerIsGivenTimeToSaveAndRoomsEndStopped) {
  FakeLink relay, p2p;
  auto room = fake_room("srv", "running", 0, "server");
  room.relay = relay.relay();
  room.p2p = p2p.p2p();
  room.stop_signal = runtime::make_cancel_flag();
  auto stop = room.stop_signal;
  auto ended = room.exit_signal;
  add_room("srv", std::move(room));
  // The server saves for a while after its stop signal, then its process ends.
  std::thread server([&] {
    while (!stop->load()) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    ended->store(true);
  });
  std::thread p2p_task([&] {
    while (!p2p.state->stop_requested()) std::this_thread::sleep_for(5ms);
    p2p.end();
  });
  app.request_exit(0);
  EXPECT_EQ(wait_exit(), 0);
  server.join();
  p2p_task.join();
  EXPECT_EQ(room_status("srv"), "stopped");
  EXPECT_EQ(*relay.aborts, 1);
  EXPECT_FALSE(relay.state->active());
  EXPECT_TRUE(shutdown_errors().empty());
}

TEST_F(ExitTest, ServerStillSavingAfterTheWaitKeepsTheLauncherOpen) {
  auto room = fake_room("srv", "running", 0, "server");
  room.stop_signal = runtime::make_cancel_flag();
  add_room("srv", std::move(room));
  auto started = std::chrono::steady_clock::now();
  app.request_exit(0);
  ASSERT_TRUE(wait_shutdown_error());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(shutdown_errors(), std::vector<nlohmann::json>{kExitServerStillSaving});
  EXPECT_EQ(room_status("srv"), "stopping");
  EXPECT_FALSE(wait_exit(50ms));
}

TEST_F(ExitTest, ServerReportGoneWithoutEndingGivesUpAtOnce) {
  state->timeouts.exit_room_wait = 30s;  // the give-up must not come from the clock
  auto room = fake_room("srv", "running", 0, "server");
  room.stop_signal = runtime::make_cancel_flag();
  auto stop = room.stop_signal;
  add_room("srv", std::move(room));
  // The room's task winds down and drops the room without reporting an end.
  std::thread room_task([&] {
    while (!stop->load()) std::this_thread::sleep_for(5ms);
    (*mp->rooms.lock())->erase("srv");
  });
  app.request_exit(0);
  ASSERT_TRUE(wait_shutdown_error(5s));
  room_task.join();
  EXPECT_EQ(shutdown_errors(), std::vector<nlohmann::json>{kExitServerStillSaving});
}

TEST_F(ExitTest, UnusableRoomsLockGivesUp) {
  auto join = runtime::make_cancel_flag();
  (*mp->pending_joins.lock())->emplace("inst", join);
  mp->rooms.mark_broken();
  std::thread join_task([&] {
    while (!join->load()) std::this_thread::sleep_for(5ms);
    (*mp->pending_joins.lock())->clear();
  });
  app.request_exit(0);
  ASSERT_TRUE(wait_shutdown_error());
  join_task.join();
  EXPECT_EQ(shutdown_errors(), std::vector<nlohmann::json>{multiplayer::kRoomsLockFailed});
}

TEST_F(ExitTest, RestartRequestPassesAtOnceEvenDuringTheExitTask) {
  auto join = runtime::make_cancel_flag();
  (*mp->pending_joins.lock())->emplace("inst", join);
  state->timeouts.exit_room_wait = 2s;
  app.request_exit(0);
  ASSERT_EQ(runtime->exit_state.load(), update::kExitTaskRunning);
  platform::ExitRequest restart(platform::kRestartExitCode);
  handle_run_event(app, restart);
  EXPECT_FALSE(restart.prevented());
  EXPECT_EQ(runtime->exit_state.load(), update::kExitAllowed);
  // The exit task then finishes; its own request passes as well.
  (*mp->pending_joins.lock())->clear();
  EXPECT_EQ(wait_exit(), 0);
}

TEST_F(ExitTest, InstallRunningHoldsTheExitBackAndADownloadIsCancelled) {
  auto record_stop = runtime::make_cancel_flag();
  **runtime->cancel_handle.lock() = update::CancelHandle{record_stop, true, true};
  platform::ExitRequest during_install(0);
  handle_run_event(app, during_install);
  EXPECT_TRUE(during_install.prevented());
  EXPECT_EQ(runtime->exit_state.load(), update::kRunning);
  auto window = app.add_window("main");
  platform::WindowEvent close(platform::WindowEvent::Kind::close_requested);
  handle_window_event(app, *window, close);
  EXPECT_TRUE(close.prevented());
  EXPECT_FALSE(wait_exit(100ms));
  EXPECT_FALSE(record_stop->load());

  // The user's own install command blocks too; a background download does not.
  **runtime->cancel_handle.lock() = update::CancelHandle{record_stop, false, false};
  EXPECT_TRUE(update_blocks_exit(app));
  **runtime->cancel_handle.lock() = update::CancelHandle{record_stop, false, true};
  EXPECT_FALSE(update_blocks_exit(app));
  hooks->cached = cached_update("0.7.0");
  app.request_exit(4);
  EXPECT_EQ(wait_exit(), 4);
  EXPECT_TRUE(record_stop->load());
  EXPECT_EQ(hooks->installs, 0);  // a download was running: nothing installed at this exit

  runtime->cancel_handle.mark_broken();
  EXPECT_TRUE(update_blocks_exit(app));
}

TEST_F(ExitTest, PreparedUpdateIsKeptWhileSomethingRuns) {
  hooks->cached = cached_update("0.7.0");
  hooks->busy = true;
  app.request_exit(0);
  EXPECT_EQ(wait_exit(), 0);
  ASSERT_EQ(hooks->recorded.size(), 1u);
  EXPECT_EQ(hooks->recorded[0], std::make_tuple(std::string("install"), std::optional<std::string>("0.7.0"),
                                                std::string(kUpdateKeptBusy)));
  EXPECT_EQ(hooks->installs, 0);
}

TEST_F(ExitTest, PreparedUpdateIsKeptWhileTheOperationLockIsHeld) {
  hooks->cached = cached_update("0.7.0");
  auto held = state->operation_lock.try_lock();
  app.request_exit(0);
  EXPECT_EQ(wait_exit(), 0);
  ASSERT_EQ(hooks->recorded.size(), 1u);
  EXPECT_EQ(std::get<2>(hooks->recorded[0]), kUpdateKeptLocked);
}

TEST_F(ExitTest, VerificationWorkerThatDiesKeepsTheUpdate) {
  hooks->cached = cached_update("0.7.0");
  hooks->verify_throws = true;
  app.request_exit(2);
  EXPECT_EQ(wait_exit(), 2);
  ASSERT_EQ(hooks->recorded.size(), 1u);
  EXPECT_EQ(std::get<2>(hooks->recorded[0]), kUpdateVerifyInterrupted);
  EXPECT_FALSE(state->operation_lock.is_locked());
}

TEST_F(ExitTest, PreparedUpdateIsInstalledThenTheExitGoesThrough) {
  auto window = app.add_window("main");
  hooks->cached = cached_update("0.7.0");
  app.request_exit(6);
  EXPECT_EQ(wait_exit(), 6);
  EXPECT_EQ(hooks->installs, 1);
  EXPECT_EQ(hooks->caches_cleared, 1);
  EXPECT_FALSE(window->visible.load());
  EXPECT_FALSE(**runtime->cancel_handle.lock());
  EXPECT_FALSE(state->operation_lock.is_locked());
}

TEST_F(ExitTest, FailedInstallerIsWrittenAndTheProcessEndsWithZero) {
  hooks->cached = cached_update("0.7.0");
  hooks->installer_fails = true;
  app.request_exit(9);
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_EQ(hooks->written, std::vector<std::string>{"安装失败：installer exited with 1603"});
}

}  // namespace
}  // namespace quendari::app
