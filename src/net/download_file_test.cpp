/*
 * Runs download_file against a fake server and compares three things: the returned status, the
 * file at the destination and the server's request log. The fixture holds a temporary folder, the
 * server, a client whose overrides lead to that server, and shortened limits; a test sets its
 * routes, adjusts the limits and then calls download(). Error checks compare the whole message, so
 * a changed text breaks them. The tests without the fixture cover what surrounds a transfer:
 * temporary names, the choice of the segmented way, file digests, the redirect policy, the shared
 * client and the wait for a cancel.
 */
#include "net/download_file.hpp"

#include <fstream>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/download_client.hpp"
#include "net/file_digest.hpp"
#include "net/net_overrides.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::net {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Route;

constexpr const char* kHost = "piston-data.mojang.com";
constexpr const char* kOutsideHost = "mirror-cdn.example.net";  // https, but not on the allow-list

std::string url(std::string_view path) { return fmt::format("https://{}{}", kHost, path); }

// A file that cannot be opened reads as an empty string, so a missing download shows up as a
// content mismatch and not as an exception.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  // The unnamed stream is closed at the end of this statement, so the bytes are in the file before
  // the next call reads it. Existing content is truncated, which lets a test overwrite "anything"
  // with "fresh".
  std::ofstream(p, std::ios::binary) << text;
}

FakeServer::Options server_options() {
  FakeServer::Options options;
  // Added to the hosts the options already hold, since the tests also route to hosts that are not
  // named here.
  options.hosts.push_back(kOutsideHost);
  return options;
}

class DownloadFileTest : public ::testing::Test {
 protected:
  DownloadFileTest() : server(server_options()) {
    // With the server's overrides in place, requests for real host names end up at the fake
    // server.
    auto built = download_client_builder().overrides(server.overrides()).build();
    EXPECT_TRUE(built);
    client = *built;
    // Shrunk so the waiting rules show in milliseconds.
    limits.head_timeout = 5s;
    // Shorter than the one-second slow window, so a source that falls silent meets this limit
    // first.
    limits.stall_timeout = 500ms;
    // The floor keeps its default of 32768 bytes per second, so that is also the amount one window
    // is measured against.
    limits.slow_window = 1s;
  }

  // The default flag is made anew for each call, so cancelling one download leaves the others
  // alone. The limits are read at the time of the call; tests change them beforehand.
  Status download(std::string_view address, const fs::path& dest, std::optional<std::string> sha1 = std::nullopt,
                  runtime::CancelFlag cancel = runtime::make_cancel_flag()) {
    return download_file(client, address, dest, cancel, sha1, limits);
  }

  // No temporary sibling may survive an attempt.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    // The recursive iterator throws on a folder that does not exist, so that case answers with an
    // empty list.
    if (!fs::exists(dir.path())) return found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      if (entry.path().filename().string().find(".part-") != std::string::npos)
        found.push_back(entry.path().string());
    return found;
  }

  // Members are destroyed in reverse order: the client goes before the server it talks to, and the
  // folder goes last.
  fakes::TempDir dir;
  FakeServer server;
  // Holds a plain client only until the constructor body replaces it with one built from the
  // server's overrides.
  Client client = *ClientBuilder().build();
  DownloadLimits limits;
};

TEST_F(DownloadFileTest, DownloadsAndVerifiesTheDigest) {
  server.route(kHost, "/f.bin", {.generated_size = 300000});
  const auto dest = dir / "libraries/a/b/f.bin";
  ASSERT_TRUE(download(url("/f.bin"), dest, fakes::generated_sha1(300000)));
  EXPECT_EQ(read_file(dest), fakes::generated_body(300000));
  EXPECT_TRUE(leftovers().empty());
  // A single GET and no HEAD: the path lies outside a versions folder, so a digest alone does not
  // bring on the segmented probe. A missing Range header shows that the whole file is asked for at
  // once.
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_FALSE(log[0].header("Range"));
  EXPECT_FALSE(log[0].header("If-Range"));
  EXPECT_EQ(log[0].header("User-Agent"), "Quendari/0.6.22");
}

TEST_F(DownloadFileTest, PresentFilesCostNoRequestUnlessTheirDigestIsWrong) {
  server.route(kHost, "/p.bin", {.body = "fresh"});
  const auto dest = dir / "p/p.bin";
  write_file(dest, "anything");
  EXPECT_TRUE(download(url("/p.bin"), dest));  // no digest: kept as it is
  EXPECT_EQ(read_file(dest), "anything");
  write_file(dest, "fresh");
  EXPECT_TRUE(download(url("/p.bin"), dest, fakes::sha1_hex("fresh")));
  // Still zero after two successful calls: one kept the file without a digest, the other found
  // that its digest already matched.
  EXPECT_EQ(server.count("/p.bin"), 0u);

  // A wrong digest turns the present file into one that must be fetched again, at the cost of
  // exactly one request.
  write_file(dest, "stale");
  EXPECT_TRUE(download(url("/p.bin"), dest, fakes::sha1_hex("fresh")));
  EXPECT_EQ(read_file(dest), "fresh");
  EXPECT_EQ(server.count("/p.bin"), 1u);
}

// The file is present and no digest is given, so a check of the file alone would answer success.
// Both refusals therefore prove that the address and the flag are looked at earlier, and the empty
// log proves that nothing was sent.
TEST_F(DownloadFileTest, AllowListAndCancelComeBeforeTheFileCheck) {
  const auto dest = dir / "x/present.bin";
  write_file(dest, "here");
  auto http = download(fmt::format("http://{}/present.bin", kHost), dest);
  ASSERT_FALSE(http);
  EXPECT_EQ(http.error(), "下载地址不在允许的官方来源或受信任镜像列表。");

  auto cancel = runtime::make_cancel_flag();
  cancel->store(true);
  auto cancelled = download(url("/present.bin"), dest, std::nullopt, cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "已取消下载。");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadFileTest, PathWithoutParentIsRefused) {
  server.route(kHost, "/n", {.body = "x"});
  // A bare file name has an empty parent path, which is refused even though the server has a body
  // ready for it.
  auto result = download(url("/n"), "loose.bin");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "下载路径错误");
}

TEST_F(DownloadFileTest, NonSuccessStatusesFailWithTheStatusTextAndLeaveTheDestination) {
  // Together with the digest passed below, this path meets the rule of wants_segmented_download,
  // so the case covers version jars. The messages name the file by its last path part, 1.21.1.jar.
  const auto dest = dir / "versions/1.21.1/1.21.1.jar";
  write_file(dest, "old");
  struct Case {
    int status;
    std::string text;
  } cases[] = {
      {404, "下载 1.21.1.jar：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）"},
      {500, "下载 1.21.1.jar：服务器内部出错（HTTP 500）"},
      {503, "下载 1.21.1.jar：服务器暂时不可用（HTTP 503）"},
      {429, "下载 1.21.1.jar：请求过于频繁，请稍后重试（HTTP 429）"},
      // Never save an empty or redirect answer as the file.
      {204, "下载 1.21.1.jar：资源请求失败（HTTP 204）"},
      {304, "下载 1.21.1.jar：资源请求失败（HTTP 304）"},
  };
  for (const auto& c : cases) {
    // Answers with status 204 or 304 carry no body in HTTP, so those two cases send an empty one.
    server.route(kHost, "/s", {.status = c.status, .body = c.status == 204 || c.status == 304 ? "" : "error page"});
    // Forty times 'a' is well formed but does not match the content "old", so the present file
    // cannot end the call early and the server is really asked.
    auto result = download(url("/s"), dest, std::string(40, 'a'));
    ASSERT_FALSE(result) << c.status;
    EXPECT_EQ(result.error(), c.text);
    EXPECT_EQ(read_file(dest), "old");
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(DownloadFileTest, ARedirectTheClientDoesNotFollowIsAFailure) {
  server.route(kHost, "/moved", {.redirect_to = url("/elsewhere")});
  auto no_redirects = ClientBuilder().overrides(server.overrides()).redirects(RedirectPolicy::none()).build();
  ASSERT_TRUE(no_redirects);
  // A null cancel flag is accepted here and means that the download cannot be cancelled; several
  // tests below pass one too.
  auto result = download_file(*no_redirects, url("/moved"), dir / "m/m.bin", nullptr, std::nullopt, limits);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "下载 m.bin：资源请求失败（HTTP 302）");
  EXPECT_FALSE(fs::exists(dir / "m/m.bin"));
}

// From /r1 the way to /r4 takes three redirects, which is the limit. Starting at /r0 adds a
// fourth.
TEST_F(DownloadFileTest, ThreeRedirectsAreFollowedAndAFourthIsRefused) {
  server.route(kHost, "/r1", {.redirect_to = url("/r2")});
  server.route(kHost, "/r2", {.redirect_to = url("/r3")});
  server.route(kHost, "/r3", {.redirect_to = url("/r4")});
  server.route(kHost, "/r4", {.body = "end"});
  server.route(kHost, "/r0", {.redirect_to = url("/r1")});
  EXPECT_TRUE(download(url("/r1"), dir / "a/three.bin"));
  EXPECT_EQ(read_file(dir / "a/three.bin"), "end");
  auto four = download(url("/r0"), dir / "a/four.bin");
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error(), "下载连接失败。");
  // The one request comes from the first download. The second was stopped at /r3, before its
  // fourth redirect was followed.
  EXPECT_EQ(server.count("/r4"), 1u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(DownloadFileTest, HttpsToHttpRedirects) {
  const std::string plain = fmt::format("http://{}/plain", kHost);
  // The download client refuses this hop by its own redirect policy, so the caller sees a
  // connection failure and not the address message.
  server.route(kHost, "/down", {.redirect_to = plain});
  server.route(kHost, "/plain", {.body = "plain"});
  auto refused = download(url("/down"), dir / "h/a.bin");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "下载连接失败。");

  // A client that follows plain-http redirects reaches the http address, which
  // the final-address rule refuses.
  auto lenient = ClientBuilder().overrides(server.overrides()).redirects(RedirectPolicy::limited(4)).build();
  ASSERT_TRUE(lenient);
  auto final_refused = download_file(*lenient, url("/down"), dir / "h/b.bin", nullptr, std::nullopt, limits);
  ASSERT_FALSE(final_refused);
  EXPECT_EQ(final_refused.error(), "下载地址不在允许的官方来源或受信任镜像列表。");

  const std::string mirror = "https://bmclapi2.bangbang93.com/";
  server.route("bmclapi2.bangbang93.com", "/m", {.redirect_to = plain});
  // The digest matches the body "plain", so the refusal can only come from the missing HTTPS. A
  // mirror with a digest gets its own message here, different from the one for b.bin.
  auto mirror_refused =
      download_file(*lenient, mirror + "m", dir / "h/c.bin", nullptr, fakes::sha1_hex("plain"), limits);
  ASSERT_FALSE(mirror_refused);
  EXPECT_EQ(mirror_refused.error(), "镜像重定向未使用 HTTPS");
  EXPECT_FALSE(fs::exists(dir / "h/c.bin"));
  EXPECT_TRUE(leftovers().empty());
}

// The redirect ends at an HTTPS host that is not on the allow-list. With a digest the content can
// be checked whatever host sent it; without one the final address must be on the list, and the
// same download is refused.
TEST_F(DownloadFileTest, MirrorMayRedirectToAnotherHttpsHostOnlyWithADigest) {
  server.route("bmclapi2.bangbang93.com", "/lib.jar", {.redirect_to = fmt::format("https://{}/lib.jar", kOutsideHost)});
  server.route(kOutsideHost, "/lib.jar", {.body = "library"});
  const std::string address = "https://bmclapi2.bangbang93.com/lib.jar";
  EXPECT_TRUE(download(address, dir / "l/with.jar", fakes::sha1_hex("library")));
  EXPECT_EQ(read_file(dir / "l/with.jar"), "library");
  auto without = download(address, dir / "l/without.jar");
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error(), "下载地址不在允许的官方来源或受信任镜像列表。");
  EXPECT_FALSE(fs::exists(dir / "l/without.jar"));
}

TEST_F(DownloadFileTest, AnnouncedLengthAboveTheLimitIsRefusedBeforeWriting) {
  // One byte more than allowed, 1073741825, announced by the server. The refusal comes from that
  // announced length, so the test does not wait for a gigabyte to arrive.
  server.route(kHost, "/huge", {.generated_size = MAX_DOWNLOAD_BYTES + 1});
  DownloadLimits real = limits;
  real.max_bytes = MAX_DOWNLOAD_BYTES;
  auto result = download_file(client, url("/huge"), dir / "g/huge.bin", nullptr, std::nullopt, real);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "单个文件超过 1 GB 限制。");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fs::exists(dir / "g/huge.bin"));
}

TEST_F(DownloadFileTest, ExactlyOneGibAnnouncedPassesTheLengthCheck) {
  // The server claims exactly 1 GiB and then breaks off: the attempt gets past
  // the length check into the transfer, whose loss is reported.
  server.route(kHost, "/gib", {.generated_size = 4096, .announced_length = MAX_DOWNLOAD_BYTES});
  DownloadLimits real = limits;
  real.max_bytes = MAX_DOWNLOAD_BYTES;
  auto result = download_file(client, url("/gib"), dir / "g/gib.bin", nullptr, std::nullopt, real);
  ASSERT_FALSE(result);
  // The message about a broken transfer, not the one about size, shows that the limit is
  // inclusive: 1073741824 announced bytes pass and only the loss after 4096 bytes ends the
  // attempt.
  EXPECT_EQ(result.error(), "下载中断，本次文件未完成。");
  EXPECT_TRUE(leftovers().empty());
}

// Chunked answers announce no length, so only counting the received bytes can enforce the limit.
// 200000 bytes pass and 200001 fail, with a message different from the one for an announced
// length.
TEST_F(DownloadFileTest, ReceivedBytesAreCountedAgainstTheLimit) {
  limits.max_bytes = 200000;
  server.route(kHost, "/exact", {.generated_size = 200000, .chunked = true});
  server.route(kHost, "/over", {.generated_size = 200001, .chunked = true});
  EXPECT_TRUE(download(url("/exact"), dir / "c/exact.bin", fakes::generated_sha1(200000)));
  auto over = download(url("/over"), dir / "c/over.bin");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "下载文件过大。");
  EXPECT_FALSE(fs::exists(dir / "c/over.bin"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(DownloadFileTest, DigestMismatchKeepsTheOldFile) {
  server.route(kHost, "/d.bin", {.body = "new content"});
  const auto dest = dir / "d/d.bin";
  // The old content does not match the wanted digest either, so a download does start; it must
  // fail without touching the file that was there.
  write_file(dest, "old content");
  auto result = download(url("/d.bin"), dest, fakes::sha1_hex("other content"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "文件 SHA-1 校验失败，请重试。");
  EXPECT_EQ(read_file(dest), "old content");
  EXPECT_TRUE(leftovers().empty());
}

// Three ways of being too slow, each with its own message: no response head, a body that stops,
// and a body that keeps coming but below the floor.
TEST_F(DownloadFileTest, SlowHeadStalledBodyAndTrickle) {
  server.route(kHost, "/late", {.body = "x", .delay_before_head = 10s});
  server.route(kHost, "/stall", {.generated_size = 100000, .stall_after = 5000});
  server.route(kHost, "/trickle", {.generated_size = 100000, .trickle_bytes_per_second = 5000});
  // The head is held back for 10 s, so a limit of 1.5 s ends the wait long before it arrives.
  limits.head_timeout = 1500ms;
  auto late = download(url("/late"), dir / "w/late.bin");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "下载源响应过慢，本次连接已停止。");
  // Raised again so that the next two downloads can only fail on their bodies.
  limits.head_timeout = 10s;
  auto stalled = download(url("/stall"), dir / "w/stall.bin");
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "下载源长时间没有数据，本次连接已停止。");
  // About 5000 bytes arrive in the one-second window against a floor of 32768, so the slow-source
  // rule ends the transfer.
  auto trickled = download(url("/trickle"), dir / "w/trickle.bin");
  ASSERT_FALSE(trickled);
  EXPECT_EQ(trickled.error(), "下载源持续低速，本次连接已停止。");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(DownloadFileTest, ASourceAboveTheFloorPassesTheWindowAndItRestarts) {
  // 40,000 bytes per second for 1.5 windows: the first check passes, the window restarts.
  server.route(kHost, "/steady", {.generated_size = 60000, .trickle_bytes_per_second = 40000});
  // The first window sees about 40000 bytes, above the floor of 32768. The remaining 20000 take
  // half a second more and finish before a second window is full, so they are not measured against
  // a whole second's floor.
  EXPECT_TRUE(download(url("/steady"), dir / "s/steady.bin", fakes::generated_sha1(60000)));
}

TEST_F(DownloadFileTest, CancelDuringTheTransferStopsWithinAPollAndCleansUp) {
  server.route(kHost, "/hang", {.generated_size = 100000, .stall_after = 1000});
  // Much longer than the test needs, so the silent source cannot end the download as stalled
  // before the cancel does.
  limits.stall_timeout = 10s;
  auto cancel = runtime::make_cancel_flag();
  std::chrono::steady_clock::time_point set_at;
  std::thread setter([&] {
    // Waits at most 5 s for the request to arrive, so a download that never starts cannot hang the
    // test.
    for (int i = 0; i < 500 && server.count("/hang") == 0; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);  // the first bytes are on disk by now
    set_at = std::chrono::steady_clock::now();
    cancel->store(true);
  });
  auto result = download(url("/hang"), dir / "k/hang.bin", std::nullopt, cancel);
  const auto returned_at = std::chrono::steady_clock::now();
  // set_at is written by the other thread; joining before it is read makes that access ordered.
  // The return time is taken earlier, so the join does not count towards it.
  setter.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "已取消下载。");
  // The flag is polled every 120 ms by default; the bound leaves room for one poll and the
  // clean-up.
  EXPECT_LT(returned_at - set_at, 300ms);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(DownloadFileTest, UnreachableServerIsAConnectionFailure) {
  NetOverrides nowhere;
  // Sends connections for the host's port 443 to port 1 on this machine, where the test relies on
  // nothing listening.
  nowhere.connect_to = {fmt::format("{}:443:127.0.0.1:1", kHost)};
  auto broken = download_client_builder().overrides(nowhere).build();
  ASSERT_TRUE(broken);
  auto result = download_file(*broken, url("/x"), dir / "u/x.bin", nullptr, std::nullopt, limits);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "下载连接失败。");
}

// The 32 stalled downloads use up the permits, so one more must wait without sending a request
// until some of them end.
TEST_F(DownloadFileTest, The33rdConcurrentDownloadWaitsForAPermit) {
  server.route(kHost, "/held", {.generated_size = 100000, .stall_after = 10});
  server.route(kHost, "/next", {.body = "next"});
  // Keeps the held downloads from failing as stalled while the test is still counting them.
  limits.stall_timeout = 20s;
  auto hold = runtime::make_cancel_flag();
  std::vector<std::future<Status>> first;
  // Each task copies its index, because the loop variable moves on before the task may have run.
  // They share one flag, so a single store releases all of them.
  for (int i = 0; i < 32; ++i)
    first.push_back(std::async(std::launch::async, [&, i] {
      return download(url("/held"), dir / fmt::format("q/held{}.bin", i), std::nullopt, hold);
    }));
  for (int i = 0; i < 1000 && server.count("/held") < 32; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.count("/held"), 32u);

  auto last = std::async(std::launch::async, [&] { return download(url("/next"), dir / "q/next.bin"); });
  // Both checks are needed: the download has not returned, and its request has not reached the
  // server, so it waits before connecting.
  EXPECT_EQ(last.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(server.count("/next"), 0u);

  hold->store(true);
  for (auto& f : first) {
    auto r = f.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "已取消下载。");
  }
  // The waiting download has its own flag, so the cancel that frees the permits does not end it
  // and it must now succeed.
  ASSERT_EQ(last.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(last.get());
  EXPECT_EQ(read_file(dir / "q/next.bin"), "next");
  EXPECT_TRUE(leftovers().empty());
}

// Only the last extension goes: lib.tar.gz keeps .tar. A name that merely starts with a dot has no
// extension, so .hidden is kept whole and the new part is appended.
TEST(DownloadTempPath, ReplacesTheExtension) {
  const std::string u = "0b1c2d3e-0000-4000-8000-000000000000";
  EXPECT_EQ(download_temp_path("versions/1.21.1/1.21.1.jar", u), fs::path("versions/1.21.1/1.21.1.part-" + u));
  EXPECT_EQ(download_temp_path("assets/objects/3f/3f8c9a", u), fs::path("assets/objects/3f/3f8c9a.part-" + u));
  EXPECT_EQ(download_temp_path("a/.hidden", u), fs::path("a/.hidden.part-" + u));
  EXPECT_EQ(download_temp_path("a/lib.tar.gz", u), fs::path("a/lib.tar.part-" + u));
}

// The comparison is case-sensitive for both the extension and the versions folder, and the jar's
// name need not equal its version id.
TEST(SegmentedAttempt, OnlyForAVersionJarWithADigest) {
  const std::optional<std::string> sha1 = std::string(40, 'a');
  EXPECT_TRUE(wants_segmented_download("/data/versions/1.21.1/1.21.1.jar", sha1));
  EXPECT_TRUE(wants_segmented_download("/data/versions/1.21.1/other-name.jar", sha1));
  EXPECT_FALSE(wants_segmented_download("/data/versions/1.21.1/1.21.1.JAR", sha1));
  EXPECT_FALSE(wants_segmented_download("/data/versions/1.21.1/1.21.1.jar", std::nullopt));
  EXPECT_FALSE(wants_segmented_download("/data/libraries/x/1.21.1.jar", sha1));
  EXPECT_FALSE(wants_segmented_download("/data/Versions/1.21.1/1.21.1.jar", sha1));
}

TEST(Sha1FileHex, EmptyFolderAndMissing) {
  fakes::TempDir dir;
  write_file(dir / "empty", "");
  EXPECT_EQ(sha1_file_hex(dir / "empty"), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // 196625 bytes, 17 more than three blocks of 64 KiB, so a reader that handles only full blocks
  // would give a wrong digest.
  std::string big = fakes::generated_body(65536 * 3 + 17);
  write_file(dir / "big", big);
  EXPECT_EQ(sha1_file_hex(dir / "big"), fakes::sha1_hex(big));
  auto folder = sha1_file_hex(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
  auto missing = sha1_file_hex(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// The list holds the addresses visited so far, starting with the first request. Three entries mean
// two redirects done and a third allowed; four entries mean the next would be the fourth, which is
// refused. The scheme is compared without regard to case.
TEST(DownloadClient, RedirectPolicyRules) {
  EXPECT_TRUE(download_redirect_policy("https://a.example/", {"u0"}));
  EXPECT_TRUE(download_redirect_policy("https://a.example/", {"u0", "r1", "r2"}));
  EXPECT_EQ(download_redirect_policy("https://a.example/", {"u0", "r1", "r2", "r3"}).error(), "下载重定向次数过多");
  EXPECT_EQ(download_redirect_policy("http://a.example/", {"u0"}).error(), "下载重定向必须使用 HTTPS");
  EXPECT_EQ(download_redirect_policy("HTTP://a.example/", {"u0"}).error(), "下载重定向必须使用 HTTPS");
}

TEST(DownloadClient, SharedClientIsBuiltOnceWithTheDownloadSettings) {
  FakeServer server;
  server.route(kHost, "/ua", {.body = "x"});
  // The overrides must be set before the shared client is first asked for, since it is built on
  // that occasion and then kept. The test therefore relies on no earlier use in the same process.
  set_process_net_overrides(server.overrides());
  auto first = shared_download_client();
  ASSERT_TRUE(first);
  set_process_net_overrides({});
  auto second = shared_download_client();
  ASSERT_TRUE(second);
  // The same configuration object, not just equal values, proves that both calls share one client.
  EXPECT_EQ(&first->config(), &second->config());
  EXPECT_EQ(first->config().user_agent, "Quendari/0.6.22");
  EXPECT_EQ(first->config().connect_timeout, 8s);
  EXPECT_EQ(first->config().read_timeout, 15s);
  EXPECT_FALSE(first->config().request_timeout);
  // The process overrides are empty by now, so reaching the fake server shows that the client kept
  // those it was built with.
  ASSERT_TRUE(second->fetch(Request::get(url("/ua"))));
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), "Quendari/0.6.22");
}

TEST(DownloadClient, WaitForCancelReturnsOnceTheFlagIsSet) {
  auto flag = runtime::make_cancel_flag();
  auto waiter = std::async(std::launch::async, [&] { wait_for_cancel(flag, 10ms); });
  // Five polls of 10 ms pass without a return, so the wait really depends on the flag.
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  flag->store(true);
  EXPECT_EQ(waiter.wait_for(1s), std::future_status::ready);
}

}  // namespace
}  // namespace quendari::net
