// Shut-down: run events, the exit task's multiplayer steps and the update step,
// over fake rooms and servers, a real prepared update cache and a fake
// installer, with shrunk waits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/exit_task.hpp"
#include "app/run_events.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/room_fakes.hpp"
#include "platform/headless_app.hpp"
#include "state/app_state.hpp"
#include "state/jobs.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/minisign_signer.hpp"
#include "update/install_at_exit.hpp"
#include "update/install_guards.hpp"
#include "update/update_cache.hpp"
#include "update/update_runtime.hpp"

namespace quendari::app {
namespace {

using namespace std::chrono_literals;
using multiplayer::fakes::FakeLink;
using multiplayer::fakes::fake_room;

// The installer of these tests: counts, fails or dies on request.
struct FakeInstaller {
  // Guards the count, because the install runs on a worker thread while the test thread reads it
  // through installs().
  std::mutex mutex;
  int installs = 0;
  bool fails = false;
  bool dies = false;

  // A death wins over a failure, and only a success is counted, so a count of zero means that no
  // install succeeded, not that none was tried.
  platform::updater::InstallerResult<> install(std::string_view) {
    std::lock_guard lock(mutex);
    if (dies) throw std::runtime_error("installer worker died");
    if (fails) return platform::updater::installer_failure(platform::updater::InstallerErrorKind::other, "退出码 1603");
    ++installs;
    return {};
  }
};

// Plays the shell around the exit task. Tests set up rooms, jobs or a prepared package, ask the
// app to exit, then wait for either a code that was let through or a shutdown error that leaves
// the launcher open.
class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path();
    state = std::make_shared<state::AppState>();
    state->data_dir = dir;
    // Limits the wait before a give-up. Helper threads that are meant to finish in time must stay
    // below it; tests that need a longer window raise it before asking for the exit.
    state->timeouts.exit_room_wait = 300ms;
    state->timeouts.exit_poll = 10ms;
    app.manage(mp);
    // Must be the key of the signer that prepare_package uses, or every prepared package would be
    // refused before the installer is reached.
    runtime->services.public_key = signer.public_key_base64();
    runtime->services.install = [this](std::string_view package) { return installer.install(package); };
    app.manage(runtime);
    app.manage(state);
    // The shell: every exit request goes through the run-event handler; one
    // that is let through ends "the process".
    app.on_exit_request = [this](int code) {
      platform::ExitRequest request(code);
      handle_run_event(app, request);
      // A held-back request leaves no trace in exits. The code shows up when the exit task later
      // makes its own request and that one passes, which may happen on another thread, hence the
      // lock.
      if (request.prevented()) return;
      std::lock_guard lock(mutex);
      exits.push_back(code);
      changed.notify_all();
    };
  }

  // Gives the first code let through, or nothing when the limit passes. The code is not taken out,
  // so a second call answers the same one at once.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, limit, [&] { return !exits.empty(); })) return std::nullopt;
    return exits.front();
  }
  // A package of `version` prepared in the update cache, signed for it.
  void prepare_package(const std::string& version = "0.7.0") {
    // For 0.7.0 this text is 16 bytes long, the size that the progress event of a successful
    // install reports.
    const std::string package = "package of " + version;
    update::CachedUpdate record;
    record.version = version;
    record.url = "https://dl.example/q.tar.gz";
    record.signature = signer.signature_base64(package, "version:" + version);
    record.size = package.size();
    ASSERT_TRUE(update::write_update_cache(dir, record, package));
  }
  std::optional<update::UpdateFailure> recorded() {
    // A record that cannot be loaded and a record that is absent both come back as nothing.
    auto failure = update::load_update_failure(dir);
    return failure ? *failure : std::nullopt;
  }
  int installs() {
    std::lock_guard lock(installer.mutex);
    return installer.installs;
  }
  std::vector<nlohmann::json> shutdown_errors() {
    std::vector<nlohmann::json> out;
    for (auto& [name, payload] : app.events())
      if (name == kMultiplayerShutdownErrorEvent) out.push_back(payload);
    return out;
  }
  // Waits for the event and for exit_state to be back at kRunning. The event alone is not enough,
  // since a new exit request made before the state is back would not start a fresh exit task.
  bool wait_shutdown_error(std::chrono::milliseconds limit = 5s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!shutdown_errors().empty() && runtime->exit_state.load() == update::kRunning) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void add_room(multiplayer::RoomEntry room) {
    auto rooms = mp->rooms.lock();
    ASSERT_TRUE(rooms);
    // Copied first, because the room that holds the id is moved into the map in the next
    // statement.
    std::string id = room.session.id;
    (*rooms)->emplace(id, std::move(room));
  }
  std::string room_status(const std::string& instance) {
    auto rooms = mp->rooms.lock();
    // Rooms are keyed by session id, so instance srv is found under room-srv. A missing room
    // throws and fails the test.
    return (*rooms)->at("room-" + instance).session.status;
  }

  // Declared first and so destroyed last: the folder outlives the members below that use it.
  fakes::TempDir scratch;
  std::filesystem::path dir;
  platform::HeadlessApp app;
  std::shared_ptr<multiplayer::Multiplayer> mp = std::make_shared<multiplayer::Multiplayer>();
  std::shared_ptr<update::UpdateRuntime> runtime = std::make_shared<update::UpdateRuntime>();
  fakes::MinisignSigner signer = fakes::MinisignSigner::generate();
  FakeInstaller installer;
  std::shared_ptr<state::AppState> state;
  // Guards exits; changed is signalled under it whenever a code is added.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> exits;
};

TEST_F(ExitTest, TwoCloseRequestsRunOneExitTaskAndExitWithTheFirstCode) {
  // A pending join keeps the first exit task busy while the second request comes.
  auto join = runtime::make_cancel_flag();
  (*mp->pending_joins.lock())->emplace("inst", join);
  // Stands in for a join that notices its cancel flag, needs a moment, and then takes itself off
  // the pending list.
  std::thread join_task([&] {
    while (!join->load()) std::this_thread::sleep_for(5ms);
    // Keeps the exit task waiting a little longer, yet well inside the 300 ms limit, so that it
    // does not give up.
    std::this_thread::sleep_for(50ms);
    (*mp->pending_joins.lock())->erase("inst");
  });
  app.request_exit(3);
  app.request_exit(5);
  EXPECT_EQ(wait_exit(), 3);
  join_task.join();
  // Leaves time for a wrongly passed second exit to arrive before the list is compared.
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(exits, std::vector<int>{3});
  EXPECT_TRUE(std::filesystem::exists(dir / "state.json"));
  EXPECT_EQ(runtime->exit_state.load(), update::kExitAllowed);
}

// The close itself is refused and turned into an exit request, so the window's close takes the
// same path as any other exit.
TEST_F(ExitTest, WindowCloseIsHeldBackAndBecomesAnExitWithCodeZero) {
  auto window = app.add_window("main");
  platform::WindowEvent close(platform::WindowEvent::Kind::close_requested);
  handle_window_event(app, *window, close);
  EXPECT_TRUE(close.prevented());
  EXPECT_EQ(wait_exit(), 0);
  // Events other than a close request pass untouched.
  platform::WindowEvent focus(platform::WindowEvent::Kind::focused);
  handle_window_event(app, *window, focus);
  EXPECT_FALSE(focus.prevented());
}

// The join's entry is never removed, so the wait runs out. Both the join and the job must have
// been told to stop all the same.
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
  // The give-up comes before the state is saved.
  EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));

  (*mp->pending_joins.lock())->clear();
  // exit_state is back at kRunning, so this request starts a new exit task. The job is still
  // registered, but unlike a pending join it cannot make the exit give up.
  app.request_exit(0);
  EXPECT_EQ(wait_exit(), 0);
}

// Covers the full stop of a room: the server gets its stop line and time to save, the p2p task
// ends by itself, and the relay, which nothing here ends, is aborted.
TEST_F(ExitTest, HostedServerIsGivenTimeToSaveAndRoomsEndStopped) {
  FakeLink relay, p2p;
  auto room = fake_room("srv", "running", 0, "server");
  room.relay = relay.relay();
  room.p2p = p2p.p2p();
  auto [stop, stop_line] = runtime::make_one_shot();
  room.server_stop = std::move(stop);
  auto ended = multiplayer::fakes::attach_exit_signal(room);
  add_room(std::move(room));
  // The server saves for a while after the stop line is sent, then its process ends.
  runtime::OneShotState told = runtime::OneShotState::pending;
  std::thread server([&, line = stop_line] {
    told = line.wait_for(5s);
    // Shorter than the 300 ms room wait, so the end is reported in time.
    std::this_thread::sleep_for(100ms);
    ended.set(true);
  });
  std::thread p2p_task([&] {
    while (!p2p.stop_requested()) std::this_thread::sleep_for(5ms);
    p2p.end();
  });
  app.request_exit(0);
  EXPECT_EQ(wait_exit(), 0);
  server.join();
  p2p_task.join();
  // Read after the server thread is joined, since that thread writes it.
  EXPECT_EQ(told, runtime::OneShotState::sent) << "the stop line is sent, not merely dropped";
  EXPECT_EQ(room_status("srv"), "stopped");
  EXPECT_EQ(*relay.aborts, 1);
  EXPECT_FALSE(relay.active->load());
  EXPECT_EQ(p2p.aborts->load(), 0) << "a p2p task that ends in time is not aborted";
  EXPECT_TRUE(shutdown_errors().empty());
  // The sender was taken out of the room, as a one-shot can be used once.
  EXPECT_FALSE((**mp->rooms.lock()).at("room-srv").server_stop.has_value());
}

TEST_F(ExitTest, ServerStillSavingAfterTheWaitKeepsTheLauncherOpen) {
  auto room = fake_room("srv", "running", 0, "server");
  room.server_stop = runtime::make_one_shot().first;
  // Held to the end of the test and never set. Dropping it would trigger the other give-up, where
  // the report itself goes away.
  auto ended = multiplayer::fakes::attach_exit_signal(room);
  add_room(std::move(room));
  auto started = std::chrono::steady_clock::now();
  app.request_exit(0);
  bool raised = false;
  // The flag is up only while the exit task waits and falls again on the give-up, so it is polled
  // every millisecond rather than checked once afterwards.
  for (int i = 0; i < 1000 && !raised; ++i) {
    raised = mp->shutting_down.load();
    if (!raised) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(raised) << "raised while the server is still saving";
  ASSERT_TRUE(wait_shutdown_error());
  // The give-up comes from the clock, so the whole wait must have passed.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(shutdown_errors(), std::vector<nlohmann::json>{kExitServerStillSaving});
  // The room stays at stopping, because the server never reported its end.
  EXPECT_EQ(room_status("srv"), "stopping");
  EXPECT_FALSE(mp->shutting_down.load()) << "the launcher stays open: joins work again";
  EXPECT_FALSE(wait_exit(50ms));
}

TEST_F(ExitTest, ServerReportGoneWithoutEndingGivesUpAtOnce) {
  state->timeouts.exit_room_wait = 30s;  // the give-up must not come from the clock
  auto room = fake_room("srv", "running", 0, "server");
  auto [stop, stop_line] = runtime::make_one_shot();
  room.server_stop = std::move(stop);
  // Optional so that the thread below can destroy the signal at a chosen moment without ever
  // setting it.
  auto ended = std::make_optional(multiplayer::fakes::attach_exit_signal(room));
  add_room(std::move(room));
  // The console task goes away without reporting that the server ended.
  std::thread room_task([&, line = stop_line] {
    line.wait_for(5s);
    ended.reset();
  });
  app.request_exit(0);
  // The 5 s limit lies far below the 30 s room wait, so passing shows that the lost report ended
  // the wait.
  ASSERT_TRUE(wait_shutdown_error(5s));
  room_task.join();
  EXPECT_EQ(shutdown_errors(), std::vector<nlohmann::json>{kExitServerStillSaving});
}

TEST_F(ExitTest, UnusableRoomsLockGivesUp) {
  auto join = runtime::make_cancel_flag();
  (*mp->pending_joins.lock())->emplace("inst", join);
  // Every later lock of the rooms fails. The join thread ends only once its flag is raised, so
  // joining it also shows that pending joins are cancelled despite the broken lock.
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
  // Long enough for the restart request to arrive while the exit task still waits for the join.
  state->timeouts.exit_room_wait = 2s;
  app.request_exit(0);
  ASSERT_EQ(runtime->exit_state.load(), update::kExitTaskRunning);
  // Handed straight to the handler instead of through request_exit, so its code never enters exits
  // and the later wait sees just the exit task's 0.
  platform::ExitRequest restart(platform::kRestartExitCode);
  handle_run_event(app, restart);
  EXPECT_FALSE(restart.prevented());
  EXPECT_EQ(runtime->exit_state.load(), update::kExitAllowed);
  // The exit task then finishes; its own request passes as well.
  (*mp->pending_joins.lock())->clear();
  EXPECT_EQ(wait_exit(), 0);
}

// Quitting while a world import copies: the job is cancelled and given time to
// remove its temporary folder before the process ends; one that never ends
// does not hold the exit for longer than the bounded wait.
TEST_F(ExitTest, AQuitCancelsRunningJobsAndLetsThemCleanUp) {
  const auto temp = dir / "game" / ".quendari-import-job-1";
  std::filesystem::create_directories(temp / "region");
  auto flag = state::add_cancel_flag(*state, "job-1");
  ASSERT_TRUE(flag);
  // Takes its own copy of the shared flag, then acts as the import: it waits for the cancel,
  // cleans up and unregisters itself.
  std::thread job([&, flag = *flag] {
    while (!flag->load()) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);  // the copy notices, then cleans up
    std::filesystem::remove_all(temp);
    state::remove_cancel_flag(*state, "job-1");
  });
  app.request_exit(0);
  EXPECT_EQ(wait_exit(), 0);
  // Checked before the thread is joined. After the join the folder would be gone in any case, and
  // an exit that came too early would go unnoticed.
  EXPECT_FALSE(std::filesystem::exists(temp)) << "the exit went through before the job cleaned up";
  job.join();
}

TEST_F(ExitTest, AJobThatNeverEndsHoldsTheExitOnlyBriefly) {
  // Nobody removes this entry, so the exit has to go on after its bounded wait, still with the
  // code that was asked for.
  auto stuck = state::add_cancel_flag(*state, "job-2");
  ASSERT_TRUE(stuck);
  app.request_exit(1);
  EXPECT_EQ(wait_exit(), 1);
  EXPECT_TRUE((*stuck)->load());
}

TEST_F(ExitTest, InstallRunningHoldsTheExitBackAndADownloadIsCancelled) {
  // The two booleans of the record decide the outcome: true/true and false/false count as a
  // running install, while false/true is a background download that an exit may cancel.
  auto record_stop = runtime::make_cancel_flag();
  **runtime->cancel_handle.lock() = update::CancelHandle{record_stop, true, true};
  platform::ExitRequest during_install(0);
  handle_run_event(app, during_install);
  EXPECT_TRUE(during_install.prevented());
  // No exit task was started, so a later request begins from the normal state.
  EXPECT_EQ(runtime->exit_state.load(), update::kRunning);
  auto window = app.add_window("main");
  platform::WindowEvent close(platform::WindowEvent::Kind::close_requested);
  handle_window_event(app, *window, close);
  EXPECT_TRUE(close.prevented());
  EXPECT_FALSE(wait_exit(100ms));
  // A running install is never told to stop by an exit attempt.
  EXPECT_FALSE(record_stop->load());

  // The user's own install command blocks too; a background download does not.
  **runtime->cancel_handle.lock() = update::CancelHandle{record_stop, false, false};
  EXPECT_TRUE(update::update_install_running(*runtime));
  **runtime->cancel_handle.lock() = update::CancelHandle{record_stop, false, true};
  EXPECT_FALSE(update::update_install_running(*runtime));
  prepare_package();
  app.request_exit(4);
  EXPECT_EQ(wait_exit(), 4);
  EXPECT_TRUE(record_stop->load());
  EXPECT_EQ(installs(), 0);  // a download was running: nothing installed at this exit
  EXPECT_TRUE(std::filesystem::exists(update::update_package_path(dir)));

  // A record that cannot be read counts as a running install, which holds the exit back.
  runtime->cancel_handle.mark_broken();
  EXPECT_TRUE(update::update_install_running(*runtime));
}

// The job outlasts the bounded wait and is still registered when the update step looks, so the
// package stays for the next exit and the reason is recorded.
TEST_F(ExitTest, PreparedUpdateIsKeptWhileSomethingRuns) {
  prepare_package();
  (*state->cancel_flags.lock())->emplace("job-1", runtime::make_cancel_flag());
  app.request_exit(0);
  EXPECT_EQ(wait_exit(), 0);
  auto failure = recorded();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->operation, "install");
  EXPECT_EQ(failure->version, "0.7.0");
  EXPECT_EQ(failure->error, update::kUpdateKeptBusy);
  EXPECT_EQ(installs(), 0);
  EXPECT_TRUE(std::filesystem::exists(update::update_package_path(dir)));
}

TEST_F(ExitTest, PreparedUpdateIsKeptWhileTheOperationLockIsHeld) {
  prepare_package();
  // Held past the exit. No job is registered, so the idle check passes and the lock decides the
  // recorded text.
  auto held = state->operation_lock.try_lock();
  app.request_exit(0);
  EXPECT_EQ(wait_exit(), 0);
  ASSERT_TRUE(recorded());
  EXPECT_EQ(recorded()->error, update::kUpdateKeptLocked);
}

TEST_F(ExitTest, APackageThatNoLongerVerifiesIsNotInstalled) {
  prepare_package();
  {
    // Opening with in as well keeps the file from being truncated. The first two bytes, pa, become
    // PX and the size stays 16, so the damage shows in the content alone.
    std::ofstream damaged(update::update_package_path(dir), std::ios::binary | std::ios::in);
    damaged << 'P' << 'X';
  }
  app.request_exit(2);
  EXPECT_EQ(wait_exit(), 2);
  ASSERT_TRUE(recorded());
  EXPECT_EQ(recorded()->error, "更新包校验失败，已阻止安装。请联系发行方重新发布更新包。");
  EXPECT_EQ(installs(), 0);
  // The refusal must give the lock back.
  EXPECT_FALSE(state->operation_lock.is_locked());
}

// Nothing newer is left to install, so the cache is dropped and no failure is recorded.
TEST_F(ExitTest, ACacheOfTheRunningVersionIsClearedWithoutInstalling) {
  prepare_package("0.6.22");
  app.request_exit(0);
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_EQ(installs(), 0);
  EXPECT_FALSE(std::filesystem::exists(update::update_package_path(dir)));
  EXPECT_FALSE(recorded());
}

TEST_F(ExitTest, PreparedUpdateIsInstalledThenTheExitGoesThrough) {
  auto window = app.add_window("main");
  prepare_package();
  // An older failure on disk, which a successful install has to remove.
  ASSERT_TRUE(update::save_update_failure(dir, "0.7.0", true, "上次安装失败", "install"));
  app.request_exit(6);
  EXPECT_EQ(wait_exit(), 6);
  EXPECT_EQ(installs(), 1);
  EXPECT_FALSE(std::filesystem::exists(update::update_manifest_path(dir)));
  EXPECT_FALSE(std::filesystem::exists(update::update_error_path(dir)));
  EXPECT_FALSE(window->visible.load());
  EXPECT_FALSE(**runtime->cancel_handle.lock());
  EXPECT_FALSE(state->operation_lock.is_locked());
  nlohmann::ordered_json installing;
  // Keeps the last progress event, the one sent just before the installer runs.
  for (auto& [name, payload] : app.events())
    if (name == "software-update-progress") installing = payload;
  EXPECT_EQ(installing.dump(), R"({"phase":"installing","received":16,"total":16,"silent_update":true})");
}

TEST_F(ExitTest, FailedInstallerIsWrittenAndTheProcessEndsWithZero) {
  prepare_package();
  installer.fails = true;
  app.request_exit(9);
  // The requested 9 is replaced: a failed install ends the process with 0.
  EXPECT_EQ(wait_exit(), 0);
  ASSERT_TRUE(recorded());
  EXPECT_EQ(recorded()->error, "安装更新未完成，请重试。详情：退出码 1603");
  EXPECT_EQ(recorded()->operation, "install");
}

TEST_F(ExitTest, AnInstallerWorkerThatDiesEndsWithZeroToo) {
  prepare_package();
  // The exception is caught on the worker and reported as an interrupted install, with a text of
  // its own instead of the installer's detail.
  installer.dies = true;
  app.request_exit(9);
  EXPECT_EQ(wait_exit(), 0);
  ASSERT_TRUE(recorded());
  EXPECT_EQ(recorded()->error, "更新安装任务中断");
}

}  // namespace
}  // namespace quendari::app
