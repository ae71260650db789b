/*
 * Drives download_update_package over a scripted fake server and checks size limits, incomplete
 * bodies, the order of candidates, stopping and progress. Each test queues replies with answer(),
 * which the attempts use up in order, then calls download() with the number of candidates beyond
 * the compatible one.
 */
#include "update/package_download.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.hpp"
#include "update/update_cache.hpp"
#include "update/update_test_support.hpp"

namespace quendari::update {
namespace {

using namespace std::chrono_literals;
using fakes::Route;
using testing::kPackagePath;

constexpr const char* kPackage = "a small signed update package";

class PackageDownloadTest : public ::testing::Test {
 protected:
  PackageDownloadTest() {
    st.data_dir = data.path();
    runtime.services.public_key = signer.public_key_base64();
  }
  // The signature is made for the package argument, while the body comes from the scripted
  // replies. The two must match for success, and a test can make them differ on purpose.
  Result<VerifiedPackage> download(int other_candidates, const std::string& package = kPackage,
                                   const runtime::CancelFlag& stop = runtime::make_cancel_flag()) {
    testing::wire_network(runtime.services, server, other_candidates);
    auto pending = pending_update_for_release(testing::signed_check(signer, package), signer.public_key_base64());
    EXPECT_TRUE(pending && *pending);
    return download_update_package(app, st, runtime, **pending, stop, false);
  }
  void answer(std::vector<Route> replies) { server.script(build::update_host, kPackagePath, std::move(replies)); }

  fakes::TempDir data;
  fakes::FakeServer server;
  fakes::MinisignSigner signer = fakes::MinisignSigner::generate();
  platform::HeadlessApp app;
  state::AppState st;
  UpdateRuntime runtime;
};

TEST_F(PackageDownloadTest, AnOversizedStatedLengthIsRefusedUnreadAndTheNextCandidateTried) {
  // One byte over the limit is merely announced; the body is a single "x". The refusal therefore
  // rests on the header, and the second reply goes to the second candidate.
  answer({Route{.body = "x", .announced_length = kMaxPackageBytes + 1}, Route{.body = kPackage}});
  auto package = download(1);
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(package->bytes, kPackage);
  EXPECT_EQ(server.count(kPackagePath), 2u);

  // With no other candidate the same reply becomes the final error, wrapped in the count and the
  // label of the connection.
  answer({Route{.body = "x", .announced_length = kMaxPackageBytes + 1}});
  EXPECT_EQ(download(0).error(), "更新包下载未完成，已尝试 1 种连接方式。兼容连接：更新包超过 128 MB，请联系发行方检查文件。");
}

TEST_F(PackageDownloadTest, AcceptsExactly128MiBWithoutALength) {
  const std::string big = fakes::generated_body(kMaxPackageBytes);
  // Chunked replies state no length, so only the running byte count can enforce the limit. The
  // signed body is generated to the same size as the served one.
  answer({Route{.generated_size = kMaxPackageBytes, .chunked = true}});
  auto package = download(0, big);
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(package->bytes.size(), kMaxPackageBytes);

  // This fails on size before the signature is looked at, so signing the shorter body does not
  // matter.
  answer({Route{.generated_size = kMaxPackageBytes + 1, .chunked = true}});
  EXPECT_EQ(download(0, big).error(), "更新包下载未完成，已尝试 1 种连接方式。兼容连接：更新包过大，已停止下载。");
}

TEST_F(PackageDownloadTest, ShortAndEmptyBodiesAreIncomplete) {
  const std::string incomplete = "更新包下载未完成，已尝试 1 种连接方式。兼容连接：更新包不完整，请重新下载。";
  // Three bytes of a stated 4000 break off as a transport error; the empty body below ends
  // normally and is caught by the final check. Both give the same text.
  answer({Route{.body = "abc", .announced_length = 4000}});
  EXPECT_EQ(download(0).error(), incomplete);
  answer({Route{.body = ""}});
  EXPECT_EQ(download(0).error(), incomplete);
}

TEST_F(PackageDownloadTest, JoinsTheFailuresOfEveryCandidate) {
  // Three replies for download(2): the compatible connection and two others, listed in the order
  // they were tried.
  answer({Route{.status = 404}, Route{.status = 503}, Route{.status = 500}});
  EXPECT_EQ(download(2).error(),
            "更新包下载未完成，已尝试 3 种连接方式。"
            "兼容连接：下载更新包：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）；"
            "直接连接：下载更新包：服务器暂时不可用（HTTP 503）；"
            "物理网卡连接：下载更新包：服务器内部出错（HTTP 500）");
}

TEST_F(PackageDownloadTest, AStopWhileTheSecondCandidateWaitsEndsTheWholeDownload) {
  answer({Route{.status = 404}, Route{.body = kPackage, .delay_before_head = 10s}});
  auto stop = runtime::make_cancel_flag();
  // Waits for the second request, then a little longer, so the stop falls into the 10 s delay
  // before the reply's head.
  std::thread stopper([&] {
    while (server.count(kPackagePath) < 2) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    stop->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  auto package = download(1, kPackage, stop);
  stopper.join();
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error(), "已取消更新下载。");
  // Well below the 10 s delay, which shows that the wait was cut short and not sat out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(PackageDownloadTest, ABadSignatureIsRefused) {
  // The extra "!" arrives as a complete body, so only the signature check can refuse it. Its text
  // comes back without the list of connections.
  answer({Route{.body = std::string(kPackage) + "!"}});
  EXPECT_EQ(download(0).error(), "更新包校验失败，已阻止安装。请联系发行方重新发布更新包。");
}

TEST_F(PackageDownloadTest, ReportsProgressAtMostEvery120Milliseconds) {
  const std::string body = fakes::generated_body(300000);
  // 300000 bytes at 400000 per second take about 750 ms, long enough for several progress
  // intervals.
  answer({Route{.generated_size = 300000, .trickle_bytes_per_second = 400000}});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(download(0, body));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  auto progress = testing::events_named(app, "software-update-progress");
  std::size_t starts = 0, during = 0, verifying = 0;
  for (const auto& p : progress) {
    // Told apart by phase first, then by received: 0 marks a start, anything above it a report
    // during the transfer.
    if (p["phase"] == "verifying") ++verifying;
    else if (p["received"] == 0) ++starts;
    else ++during;
  }
  EXPECT_EQ(starts, 2u);  // the download's start and the one attempt's
  EXPECT_EQ(verifying, 1u);
  EXPECT_GE(during, 1u);
  // For 750 ms this allows 750 / 120 + 1 = 7 reports. The measured time also covers signing and
  // verification, so the bound is generous.
  EXPECT_LE(during, static_cast<std::size_t>(elapsed.count() / 120 + 1));
  EXPECT_EQ(progress.back().dump(), R"({"phase":"verifying","received":300000,"total":300000,"silent_update":false})");
  EXPECT_EQ(testing::events_named(app, "software-update-state").size(), 0u);  // not silent: the status stays
}

}  // namespace
}  // namespace quendari::update
