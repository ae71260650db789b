/*
 * Whole preparations run against a fake server, a temporary data directory and a freshly generated
 * signing key, and are judged by the cache files, the request count and the stored status. The
 * fixture puts the signer's public key into the runtime, so packages signed by the same signer
 * verify. Tests plant cache entries, failure records or a running operation beforehand to steer
 * prepare_update onto each path. The request count tells reuse from download.
 */
#include "update/update_preparation.hpp"

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "state/atomic_write_faults.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "update/status_commands.hpp"
#include "update/update_cache.hpp"
#include "update/update_test_support.hpp"

namespace quendari::update {
namespace {

using namespace std::chrono_literals;
using fakes::Route;
using testing::kPackagePath;

// The text is 20 bytes long, which is the size and progress value expected in the tests below.
constexpr const char* kPreparedPackage = "the prepared package";

class PreparationTest : public ::testing::Test {
 protected:
  PreparationTest() {
    st.data_dir = data.path();
    runtime.services.public_key = signer.public_key_base64();
    testing::wire_network(runtime.services, server, 0);
  }
  // The signature is made over the given text, so the server must answer with the same bytes for
  // the download to verify.
  UpdateCheck check(const std::string& package = kPreparedPackage) {
    return testing::signed_check(signer, package, "0.7.0", true);
  }
  Status prepare(const UpdateCheck& c) { return prepare_update(app, st, runtime, c); }
  // The status is copied out while the temporary lock is held, so the caller can inspect it
  // freely.
  UpdateStatus status() { return **runtime.update_status.lock(); }
  void answer(Route route) { server.route(build::update_host, kPackagePath, std::move(route)); }

  fakes::TempDir data;
  fakes::FakeServer server;
  fakes::MinisignSigner signer = fakes::MinisignSigner::generate();
  platform::HeadlessApp app;
  state::AppState st;
  UpdateRuntime runtime;
};

TEST_F(PreparationTest, DownloadsVerifiesAndCaches) {
  answer({.body = kPreparedPackage});
  ASSERT_TRUE(prepare(check()));
  auto cached = load_cached_update(data.path());
  ASSERT_TRUE(cached && *cached);
  EXPECT_EQ((*cached)->size, std::string(kPreparedPackage).size());
  EXPECT_EQ(fakes::read_file(update_package_path(data.path())), kPreparedPackage);
  auto s = status();
  EXPECT_EQ(s.phase, "ready");
  EXPECT_TRUE(s.ready);
  EXPECT_EQ(s.received, 20u);
  EXPECT_EQ(s.total, 20u);
  // An empty record shows that the operation slot was released after success.
  EXPECT_FALSE(**runtime.cancel_handle.lock());
}

TEST_F(PreparationTest, AMatchingCachedPackageIsReusedWithoutARequest) {
  // No route is set for the package, so the cache alone has to satisfy this preparation.
  ASSERT_TRUE(write_update_cache(data.path(), new_cached_update(check(), 20), kPreparedPackage));
  ASSERT_TRUE(prepare(check()));
  EXPECT_EQ(server.count(kPackagePath), 0u);
  auto s = status();
  EXPECT_EQ(s.phase, "ready");
  EXPECT_EQ(s.received, 20u);
  EXPECT_EQ(s.total, 20u);
}

TEST_F(PreparationTest, AnOlderOrDamagedCacheIsDownloadedAnew) {
  // This cache entry is sound in itself but describes 0.6.30, so it is passed over for the 0.7.0
  // release.
  const UpdateCheck older = testing::signed_check(signer, "older", "0.6.30", true);
  ASSERT_TRUE(write_update_cache(data.path(), new_cached_update(older, 5), "older"));
  answer({.body = kPreparedPackage});
  ASSERT_TRUE(prepare(check()));
  EXPECT_EQ(server.count(kPackagePath), 1u);
  EXPECT_EQ((*load_cached_update(data.path()))->version, "0.7.0");

  // Keeping the length at 20 bytes means that a size comparison can't notice the damage; checking
  // the content has to.
  fakes::write_file(update_package_path(data.path()), "the prepared packagX");  // same size, bytes changed
  ASSERT_TRUE(prepare(check()));
  EXPECT_EQ(server.count(kPackagePath), 2u);
  EXPECT_EQ(fakes::read_file(update_package_path(data.path())), kPreparedPackage);
}

TEST_F(PreparationTest, AKeptInstallFailureOfTheSameVersionShows) {
  ASSERT_TRUE(save_update_failure(data.path(), "0.7.0", true, "上次安装失败", "install"));
  answer({.body = kPreparedPackage});
  ASSERT_TRUE(prepare(check()));
  auto s = status();
  EXPECT_EQ(s.phase, "error");
  EXPECT_EQ(s.error, "上次安装失败");
  EXPECT_TRUE(s.ready);
}

TEST_F(PreparationTest, ASecondPreparationAnswersNothingAndChangesNothing) {
  // The flags after the stop signal are installer_started and started_in_background. With false
  // and true the second call succeeds quietly; with false and false it is refused.
  auto running = runtime::make_cancel_flag();
  **runtime.cancel_handle.lock() = CancelHandle{running, false, true};
  ASSERT_TRUE(prepare(check()));
  EXPECT_EQ(server.count(kPackagePath), 0u);
  EXPECT_EQ((**runtime.cancel_handle.lock())->stop_sender, running);
  // The phase is still "idle" because the call returned before the status was derived or changed.
  EXPECT_EQ(status().phase, "idle");

  **runtime.cancel_handle.lock() = CancelHandle{running, false, false};
  EXPECT_EQ(prepare(check()).error(), "更新已在进行中。");
}

TEST_F(PreparationTest, AStoppedDownloadRecordsNothing) {
  // The long delay keeps the request open, and the stopper waits until the server has seen it, so
  // the cancel hits a download in progress and not an empty operation record.
  answer({.body = kPreparedPackage, .delay_before_head = 10s});
  std::thread stopper([&] {
    while (server.count(kPackagePath) < 1) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(cancel_software_update(runtime));
  });
  auto done = prepare(check());
  // The join comes before the fatal assertion, which would leave the function and destroy a thread
  // that is still joinable, ending the process.
  stopper.join();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "已取消更新下载。");
  EXPECT_FALSE(std::filesystem::exists(update_error_path(data.path())));
  auto s = status();
  EXPECT_EQ(s.phase, "idle");
  EXPECT_EQ(s.received, 0u);
  EXPECT_FALSE(s.total);
}

TEST_F(PreparationTest, AFailureKeepsAnEarlierInstallFailureOnRecord) {
  ASSERT_TRUE(save_update_failure(data.path(), "0.7.0", true, "上次安装失败", "install"));
  // The failed download leaves the install failure on disk in place, while the status shows the
  // newer text.
  answer({.status = 404});
  auto done = prepare(check());
  ASSERT_FALSE(done);
  EXPECT_EQ((*load_update_failure(data.path()))->error, "上次安装失败");
  EXPECT_EQ(status().error, done.error());
  EXPECT_EQ(status().phase, "error");
}

TEST_F(PreparationTest, AFailureThatCannotBeSavedSaysSo) {
  // The update host is redirected to port 1 on the local machine, so the attempt is meant to fail
  // at connecting, without any outside network.
  const std::string closed = fmt::format("{}:443:127.0.0.1:1", build::update_host);
  runtime.services.compatible = [closed]() -> Result<net::Client> {
    return net::download_client_builder().overrides({{closed}, {}}).build();
  };
  ASSERT_TRUE(update_cache_dir(data.path(), true));
  // The download fails without writing; the failure record cannot be written.
  state::inject_atomic_write_fault(state::AtomicWriteStep::rename, EACCES);
  auto done = prepare(check());
  // The fault is cleared before the assertions, so that a failing one can't leave it active for
  // later tests.
  state::inject_atomic_write_fault(state::AtomicWriteStep::none, 0);
  ASSERT_FALSE(done);
  // The download error comes first, then a blank and the text about the unsaved record, as
  // report_update_failure joins them.
  EXPECT_EQ(done.error(),
            "更新包下载未完成，已尝试 1 种连接方式。兼容连接：更新包下载失败，请检查网络后重试。 "
            "更新错误记录未能保存，请检查目录权限。");
}

}  // namespace
}  // namespace quendari::update
