/*
 * Takes a link file through the whole download against a fake server and compares the returned
 * path, the stored bytes or the exact error text. The fixture writes a valid shortcut, and each
 * test then sets the server's answer, swaps the link or changes the timeouts. Failures before the
 * response head and failures during the body are provoked separately, because they give different
 * messages.
 */
#include "import/pack_link_download.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "import/pack_test_support.hpp"
#include "net/http_status.hpp"

namespace quendari::import {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace fs = std::filesystem;

class PackLinkDownload : public ::testing::Test {
 protected:
  PackLinkDownload() {
    // download_pack_link does not create its work folder, so it has to exist beforehand.
    fs::create_directories(work);
    fakes::write_file(link, "[InternetShortcut]\r\nURL=https://cdn.modrinth.com/data/pack.mrpack\r\n");
  }
  Result<fs::path> download(std::uint64_t limit = kLinkedPackMaxBytes,
                            const runtime::CancelFlag& cancel = runtime::make_cancel_flag()) {
    return download_pack_link(net.state, link, work, cancel, limit);
  }
  // Calling this again replaces the earlier answer, which lets one test go through several cases.
  void answer(fakes::Route route) { net.server.route("cdn.modrinth.com", "/data/pack.mrpack", std::move(route)); }

  PackNet net;
  fs::path work = net.dir / "work";
  fs::path link = net.dir / "pack.url";
};

TEST_F(PackLinkDownload, TheBodyUpToTheLimitIsThePack) {
  answer({.generated_size = 5000});
  auto got = download(5000);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, work / "downloaded.mrpack");
  EXPECT_EQ(fakes::read_file(*got), fakes::generated_body(5000));
  EXPECT_EQ(net.server.requests().at(0).header("User-Agent"), "Quendari/0.6.22");
  // The same 5000 bytes are one too many here. The message names 4 GB whatever limit was passed.
  EXPECT_EQ(download(4999), fail("整合包超过 4 GB"));
}

TEST_F(PackLinkDownload, AnswersAndFailuresOfTheServer) {
  answer({.status = 404, .body = "missing"});
  EXPECT_EQ(download(), fail(net::http_status_message("下载整合包", 404)));
  // A body cut short of its announced length.
  answer({.body = "PK only part", .announced_length = 100'000});
  // The head arrives normally, so the open succeeds and the loss appears only while reading: 12
  // bytes came of 100,000 announced.
  EXPECT_EQ(download(), fail("整合包下载中断"));
  // Nothing listening.
  net.state.net_overrides.connect_to = {"cdn.modrinth.com:443:127.0.0.1:1"};
  EXPECT_EQ(download(), fail("无法连接整合包链接"));
}

TEST_F(PackLinkDownload, ARedirectAwayFromTrustedHostsIsTakenAsTheContent) {
  answer({.body = "redirect page", .redirect_to = "https://example.com/pack.mrpack"});
  net.server.route("example.com", "/pack.mrpack", {.body = "elsewhere"});
  auto got = download();
  ASSERT_TRUE(got) << got.error();
  // The final address is still the trusted one and the status is below 400, so the redirect's own
  // body is kept.
  EXPECT_EQ(fakes::read_file(*got), "redirect page");
  EXPECT_EQ(net.server.count("/pack.mrpack"), 0u);
  // A trusted target is followed.
  answer({.redirect_to = "https://github.com/o/r/releases/download/1/pack.mrpack"});
  net.server.route("github.com", "/o/r/releases/download/1/pack.mrpack", {.body = "from github"});
  got = download();
  ASSERT_TRUE(got) << got.error();
  // This body is 11 bytes against the 13 stored before in the same file, so it matches only if the
  // old content was truncated.
  EXPECT_EQ(fakes::read_file(*got), "from github");
}

TEST_F(PackLinkDownload, AnUntrustedLinkIsNeverRequested) {
  // With no "URL=" line and no property list, the whole text is the address. It is refused while
  // the link is read, before a client is built.
  fakes::write_file(link, "https://example.com/pack.mrpack");
  EXPECT_EQ(download(), fail("整合包下载地址不在 Modrinth、GitHub、GitLab 或 CurseForge 受信任来源中。"));
  EXPECT_TRUE(net.server.requests().empty());
}

TEST_F(PackLinkDownload, CancelAndTheRequestLimit) {
  net.state.timeouts.cancel_poll = 20ms;
  answer({.generated_size = 5000, .delay_before_head = 20s});
  auto cancel = runtime::make_cancel_flag();
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  // The head is held back for 20 s, so only the flag can end this within the 5 s allowed below.
  EXPECT_EQ(download(kLinkedPackMaxBytes, cancel), fail("已取消下载"));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Cancelled while the body streams.
  answer({.generated_size = 50'000, .stall_after = 1000});
  // The flag is shared with the first case and must be cleared before the second thread starts, or
  // the download would begin cancelled.
  cancel->store(false);
  std::thread again([&] {
    std::this_thread::sleep_for(300ms);
    cancel->store(true);
  });
  EXPECT_EQ(download(kLinkedPackMaxBytes, cancel), fail("已取消下载"));
  again.join();
  // Still arriving when the request's time is up.
  net.state.timeouts.pack_request = 1s;
  // At 10,000 bytes per second the body needs about 5 s, well over the 1 s limit. A timeout is not
  // a cancellation, so it reads as a broken transfer.
  answer({.generated_size = 50'000, .trickle_bytes_per_second = 10'000});
  EXPECT_EQ(download(), fail("整合包下载中断"));
}

}  // namespace
}  // namespace quendari::import
