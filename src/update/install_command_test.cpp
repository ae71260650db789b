/*
 * Runs the install_software_update command against a fake server and a temporary install folder,
 * then checks its answer and what it leaves behind: program file, failure record, progress events,
 * exit requests and locks. The fixture wires the network and the installer; a test stores a signed
 * check with checked(), prepares the server or a blocking state, and calls the command. Refusals
 * are compared by their exact text, since that tells which guard answered.
 */
#include "update/install_command.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "platform/run_events.hpp"
#include "platform/updater/package_install.hpp"
#include "state/file_safety.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/update_package.hpp"
#include "update/update_cache.hpp"
#include "update/update_events.hpp"
#include "update/update_test_support.hpp"

namespace quendari::update {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fakes::Route;
using testing::kPackagePath;

class InstallCommandTest : public ::testing::Test {
 protected:
  // The install service is pointed at the temporary root. The marker and an "old" program file are
  // laid there first, so a test can tell an untouched install from a replaced one. The 0 adds no
  // candidate beyond the compatible connection.
  InstallCommandTest() {
    fixture.state->data_dir = data.path();
    fakes::write_file(root / "quendari", "old");
    fakes::write_file(root / platform::updater::kInstallMarker, "");
    auto& services = runtime().services;
    services.public_key = signer.public_key_base64();
    services.install = [this](std::string_view bytes) {
      return platform::updater::install_package(bytes, root, [](const fs::path& p) {
        (void)state::remove_tree_no_follow(p);
      });
    };
    testing::wire_network(services, server, 0);
    // Exit requests are only noted, under the mutex, so the test process lives on and exits() can
    // compare the codes.
    fixture.app->on_exit_request = [this](int code) {
      std::lock_guard lock(mutex);
      exit_codes.push_back(code);
    };
  }
  UpdateRuntime& runtime() { return *update_runtime(*fixture.app); }
  // Puts a check in place without asking the feed. 0.7.0 has to rank above the running version, or
  // pending_update_for_release yields no update.
  void checked(bool silent = false) {
    **runtime().update_check.lock() = testing::signed_check(signer, package, "0.7.0", silent);
  }
  // Drops consecutive repeats, since a download reports its first phase more than once:
  // downloading, downloading, verifying becomes downloading, verifying. A phase that comes back
  // later is kept.
  std::vector<std::string> progress_phases() {
    std::vector<std::string> phases;
    for (const auto& p : testing::events_named(*fixture.app, "software-update-progress")) {
      std::string phase = p["phase"];
      if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    }
    return phases;
  }
  std::vector<int> exits() {
    std::lock_guard lock(mutex);
    return exit_codes;
  }
  void add_game() { (*fixture.state->processes.lock())->emplace("inst", state::RunningGame{"inst", 1, 1}); }

  fakes::TempDir data;
  fakes::TempDir parent;
  // Built from parent, so it has to stay declared after it.
  fs::path root = parent / "app";
  fakes::FakeServer server;
  fakes::MinisignSigner signer = fakes::MinisignSigner::generate();
  std::string package = fakes::make_update_package(fakes::launcher_tree("#!/bin/sh\necho new\n"));
  fakes::CommandFixture fixture;
  std::mutex mutex;
  std::vector<int> exit_codes;
};

TEST_F(InstallCommandTest, NeedsACheckFirst) {
  EXPECT_EQ(fixture.call("install_software_update").error(), "请先检查更新，再下载安装。");
}

TEST_F(InstallCommandTest, InstallsAndRestarts) {
  server.route(build::update_host, kPackagePath, {.body = package});
  // An earlier failure is saved first, so its absence below proves that the successful install
  // removed it.
  ASSERT_TRUE(save_update_failure(data.path(), "0.6.30", false, "旧的失败", "check"));
  checked();
  auto answer = fixture.call("install_software_update");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(fakes::read_file(root / "quendari"), "#!/bin/sh\necho new\n");
  EXPECT_FALSE(fs::exists(update_error_path(data.path())));
  EXPECT_EQ(progress_phases(), (std::vector<std::string>{"downloading", "verifying", "installing", "restarting"}));
  EXPECT_EQ(exits(), std::vector<int>{platform::kRestartExitCode});
  EXPECT_FALSE(**runtime().cancel_handle.lock());
  EXPECT_FALSE(fixture.state->operation_lock.is_locked());
}

TEST_F(InstallCommandTest, ARunningGameIsRefusedBeforeAnyRequest) {
  server.route(build::update_host, kPackagePath, {.body = package});
  checked();
  add_game();
  EXPECT_EQ(fixture.call("install_software_update").error(),
            "请先退出游戏、结束联机，并等待当前任务完成，再更新 Quendari。");
  EXPECT_EQ(server.count(kPackagePath), 0u);
  EXPECT_FALSE(fs::exists(update_error_path(data.path())));
}

TEST_F(InstallCommandTest, AGameStartedDuringTheDownloadIsRefusedAndRecorded) {
  server.route(build::update_host, kPackagePath, {.body = package, .delay_before_head = 300ms});
  checked();
  // The game is added once the server has seen the package request, while the 300 ms delay still
  // holds back the reply. The idle check before the request has passed by then, so a later one has
  // to refuse.
  std::thread starter([&] {
    while (server.count(kPackagePath) < 1) std::this_thread::sleep_for(5ms);
    add_game();
  });
  auto answer = fixture.call("install_software_update");
  // Joined before the asserts: a fatal one returns at once, and destroying a joinable thread ends
  // the process.
  starter.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "请先退出游戏、结束联机，并等待当前任务完成，再更新 Quendari。");
  auto record = load_update_failure(data.path());
  // Two conditions: the record could be read, and there is one.
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->operation, "install");
  EXPECT_EQ((*record)->version, "0.7.0");
  EXPECT_EQ(fakes::read_file(root / "quendari"), "old");
  EXPECT_EQ(progress_phases().back(), "idle");
}

TEST_F(InstallCommandTest, ARoomRefusesTheUpdate) {
  checked();
  runtime().services.multiplayer_active = [] { return true; };
  EXPECT_EQ(fixture.call("install_software_update").error(),
            "请先退出游戏、结束联机，并等待当前任务完成，再更新 Quendari。");
}

TEST_F(InstallCommandTest, AHeldOperationLockIsRefused) {
  checked();
  // The guard lives until the test ends, so the command finds the lock taken.
  auto held = fixture.state->operation_lock.try_lock();
  EXPECT_EQ(fixture.call("install_software_update").error(), "还有任务正在运行，请完成后再更新。");
  EXPECT_EQ(server.count(kPackagePath), 0u);
}

// A silent check stops after the package is cached: the program file stays old, no exit is
// requested, and the status turns to "ready".
TEST_F(InstallCommandTest, ASilentUpdateIsOnlyPrepared) {
  server.route(build::update_host, kPackagePath, {.body = package});
  checked(true);
  auto answer = fixture.call("install_software_update");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), "null");
  EXPECT_EQ(fakes::read_file(root / "quendari"), "old");
  EXPECT_TRUE(fs::exists(update_package_path(data.path())));
  EXPECT_TRUE(exits().empty());
  EXPECT_EQ((**runtime().update_status.lock()).phase, "ready");
}

TEST_F(InstallCommandTest, NothingWhileExiting) {
  checked();
  // With a check already stored, the refusal can only stem from the exit state.
  runtime().exit_state = kExitTaskRunning;
  EXPECT_EQ(fixture.call("install_software_update").error(), "启动器正在退出，请下次打开后再更新。");
}

}  // namespace
}  // namespace quendari::update
