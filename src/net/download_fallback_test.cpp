/*
 * Tests the candidate rules and the retry texts as plain functions, then whole downloads against a
 * fake server. The fixture holds one client that reaches the server and one whose connections are
 * refused, and a hook that counts requests for the compatible client. A test sets routes and,
 * where needed, `compatible`, calls fetch(), and then checks the error text, the file and the
 * requests the server saw. The order of those requests shows which source was tried first.
 */
#include "net/download_fallback.hpp"

#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/download_client.hpp"
#include "net/source_failures.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/stretch_clock.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::net {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Route;

using fakes::StretchClock;

// A file that cannot be opened reads as an empty string, so a comparison with the expected content
// still fails.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same library address appears twice: with a digest it yields four sources, without one only
// itself. The "?x=1" row shows that everything after the host is carried over to the mirror
// unchanged. The last two rows differ from a known host only by a capital letter or a port, which
// is enough to get no mirror.
TEST(DownloadCandidates, PerHostClass) {
  struct Case {
    std::string url;
    bool sha1;
    std::vector<std::string> candidates;
  } cases[] = {
      {"https://libraries.minecraft.net/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar", true,
       {"https://bmclapi2.bangbang93.com/libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar",
        "https://maven.aliyun.com/repository/public/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar",
        "https://libraries.minecraft.net/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar",
        "https://repo1.maven.org/maven2/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar"}},
      {"https://libraries.minecraft.net/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar", false,
       {"https://libraries.minecraft.net/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar"}},
      {"https://resources.download.minecraft.net/3f/3f8c9a?x=1", true,
       {"https://bmclapi2.bangbang93.com/assets/3f/3f8c9a?x=1", "https://resources.download.minecraft.net/3f/3f8c9a?x=1"}},
      {"https://piston-meta.mojang.com/v1/packages/ab/1.21.1.json", true,
       {"https://bmclapi2.bangbang93.com/v1/packages/ab/1.21.1.json",
        "https://piston-meta.mojang.com/v1/packages/ab/1.21.1.json"}},
      {"https://piston-data.mojang.com/v1/objects/cd/client.jar", true,
       {"https://bmclapi2.bangbang93.com/v1/objects/cd/client.jar", "https://piston-data.mojang.com/v1/objects/cd/client.jar"}},
      {"https://launcher.mojang.com/v1/objects/ef/server.jar", true,
       {"https://bmclapi2.bangbang93.com/v1/objects/ef/server.jar", "https://launcher.mojang.com/v1/objects/ef/server.jar"}},
      {"https://maven.fabricmc.net/net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar", true,
       {"https://bmclapi2.bangbang93.com/maven/net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar",
        "https://maven.fabricmc.net/net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar"}},
      {"https://maven.minecraftforge.net/net/minecraftforge/forge/x.jar", true,
       {"https://bmclapi2.bangbang93.com/maven/net/minecraftforge/forge/x.jar",
        "https://maven.minecraftforge.net/net/minecraftforge/forge/x.jar"}},
      {"https://maven.neoforged.net/releases/net/neoforged/neoforge/x.jar", true,
       {"https://bmclapi2.bangbang93.com/maven/releases/net/neoforged/neoforge/x.jar",
        "https://maven.neoforged.net/releases/net/neoforged/neoforge/x.jar"}},
      // No mirror: older launcher metadata, Quilt, Modrinth, other hosts, other case.
      {"https://launchermeta.mojang.com/mc/game/x.json", true, {"https://launchermeta.mojang.com/mc/game/x.json"}},
      {"https://maven.quiltmc.org/repository/release/x.jar", true, {"https://maven.quiltmc.org/repository/release/x.jar"}},
      {"https://cdn.modrinth.com/data/AANobbMI/x.jar", true, {"https://cdn.modrinth.com/data/AANobbMI/x.jar"}},
      {"https://example.com/x.jar", true, {"https://example.com/x.jar"}},
      {"https://Libraries.minecraft.net/a.jar", true, {"https://Libraries.minecraft.net/a.jar"}},
      {"https://libraries.minecraft.net:443/a.jar", true, {"https://libraries.minecraft.net:443/a.jar"}},
  };
  for (const auto& c : cases) EXPECT_EQ(download_candidates(c.url, c.sha1), c.candidates) << c.url;
}

// list[0] is the first mirror. Once its failure is recorded it goes to the end, while the other
// three keep their order: 1, 2, 3, 0.
TEST(DownloadCandidates, RecordedFailureMovesTheMirrorLast) {
  StretchClock clock;
  const std::string lib = "https://libraries.minecraft.net/a/b/1/b-1.jar";
  auto list = download_candidates(lib, true);
  record_source_failure(list[0], "下载连接失败。", clock);
  auto ordered = order_sources_by_failures(list, clock);
  EXPECT_EQ(ordered, (std::vector<std::string>{list[1], list[2], list[3], list[0]}));
}

// The two slow texts are easily confused: "响应过慢" means no answer arrived in time and is retried,
// "持续低速" means the body came too slowly and is not.
TEST(CompatibleRetry, OnlyOnTheMarkerTexts) {
  struct Case {
    std::string text;
    bool retry;
  } cases[] = {
      {"下载连接失败。", true},
      {"下载中断，本次文件未完成。", true},
      {"下载源长时间没有数据，本次连接已停止。", true},
      {"下载源响应过慢，本次连接已停止。", true},
      {"下载源持续低速，本次连接已停止。", false},
      {"文件 SHA-1 校验失败，请重试。", false},
      {"下载 x.jar：服务器内部出错（HTTP 500）", false},
      {"下载地址不在允许的官方来源或受信任镜像列表。", false},
      {"No space left on device (os error 28)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wants_compatible_retry(c.text), c.retry) << c.text;
}

class FallbackTest : public ::testing::Test {
 protected:
  FallbackTest() {
    // The overrides lead connections to the fake server although the tests use the real host
    // names.
    good = *download_client_builder().overrides(server.overrides()).build();
    // Every connection of this one is refused.
    NetOverrides nowhere;
    // Sends port 443 of each host to port 1 on the loopback address, so the connection fails at
    // once without leaving the machine.
    for (const auto& host : fakes::default_fake_hosts()) nowhere.connect_to.push_back(host + ":443:127.0.0.1:1");
    broken = *download_client_builder().overrides(nowhere).build();
    options.clock = &clock;
    // Short limits let the stalled and slow cases end within seconds.
    options.limits.head_timeout = 2s;
    options.limits.stall_timeout = 2s;
    options.limits.slow_window = 1s;
    options.limits.cancel_poll = 20ms;
    // Reads `compatible` at the time of the call, so a test can set it after the fixture is built.
    options.compatible_client = [this]() -> Result<Client> {
      ++compatible_calls;
      return compatible;
    };
  }

  // The default flag is made anew for each call, so one fetch cannot cancel another.
  Status fetch(const Client& first, const std::string& url, const fs::path& dest, std::optional<std::string> sha1,
               runtime::CancelFlag cancel = runtime::make_cancel_flag()) {
    return download_with_fallback(first, url, dest, cancel, sha1, options);
  }

  // Hosts asked, in order.
  std::vector<std::string> hosts_asked() const {
    // One entry per request, repeats included, so the length also tells how many requests were
    // made.
    std::vector<std::string> hosts;
    for (const auto& r : server.requests()) hosts.push_back(r.host);
    return hosts;
  }

  fakes::TempDir dir;
  FakeServer server;
  StretchClock clock;
  // Placeholders until the constructor body replaces them, which needs `server` to exist already.
  Client good = *ClientBuilder().build();
  Client broken = *ClientBuilder().build();
  // A test that reaches the compatible client without setting this gets "unset" in its failure
  // text.
  Result<Client> compatible = fail("unset");
  int compatible_calls = 0;
  // Declared last and so destroyed first, before the clock it points to.
  FallbackOptions options;
};

// The first file costs two requests: the first mirror answers 500 and the second delivers. The
// recorded failure then puts the first mirror last for another file, so that one needs a single
// request.
TEST_F(FallbackTest, MirrorFirstAndAFailingMirrorLastForTheNextFile) {
  server.route("bmclapi2.bangbang93.com", "/libraries/a/1/a-1.jar", {.status = 500});
  server.route("maven.aliyun.com", "/repository/public/a/1/a-1.jar", {.body = "one"});
  server.route("maven.aliyun.com", "/repository/public/b/1/b-1.jar", {.body = "two"});
  ASSERT_TRUE(fetch(good, "https://libraries.minecraft.net/a/1/a-1.jar", dir / "a-1.jar", fakes::sha1_hex("one")));
  EXPECT_EQ(hosts_asked(), (std::vector<std::string>{"bmclapi2.bangbang93.com", "maven.aliyun.com"}));

  ASSERT_TRUE(fetch(good, "https://libraries.minecraft.net/b/1/b-1.jar", dir / "b-1.jar", fakes::sha1_hex("two")));
  // Two requests for the first file plus one for the second.
  EXPECT_EQ(hosts_asked().size(), 3u);
  EXPECT_EQ(hosts_asked().back(), "maven.aliyun.com");
  EXPECT_EQ(read_file(dir / "b-1.jar"), "two");
}

// The mirror has no route for this asset, so the second source delivers it. Unlike the 500 above,
// this must not move the mirror back.
TEST_F(FallbackTest, MirrorNotFoundIsNotHeldAgainstIt) {
  server.route("resources.download.minecraft.net", "/ab/abcd", {.body = "asset"});
  const std::string asset = "https://resources.download.minecraft.net/ab/abcd";
  ASSERT_TRUE(fetch(good, asset, dir / "abcd", fakes::sha1_hex("asset")));
  EXPECT_EQ(hosts_asked(), (std::vector<std::string>{"bmclapi2.bangbang93.com", "resources.download.minecraft.net"}));
  // With the verified file still in place download_file would return early and send no request.
  fs::remove(dir / "abcd");
  ASSERT_TRUE(fetch(good, asset, dir / "abcd", fakes::sha1_hex("asset")));
  // Index 2 is the first request of the second fetch, after the two of the first.
  EXPECT_EQ(hosts_asked().at(2), "bmclapi2.bangbang93.com");  // still first
}

TEST_F(FallbackTest, WithoutADigestOnlyTheAddressItself) {
  server.route("libraries.minecraft.net", "/c/1/c-1.jar", {.body = "c"});
  ASSERT_TRUE(fetch(good, "https://libraries.minecraft.net/c/1/c-1.jar", dir / "c-1.jar", std::nullopt));
  EXPECT_EQ(hosts_asked(), (std::vector<std::string>{"libraries.minecraft.net"}));
}

// The refused connection gives "下载连接失败。", which asks for the compatible client. Its success
// returns before anything is recorded, so the mirror stays in front.
TEST_F(FallbackTest, CompatibleRetryCuresAConnectionFailureAndNothingIsRecorded) {
  compatible = good;
  server.route("bmclapi2.bangbang93.com", "/assets/ab/abcd", {.body = "asset"});
  ASSERT_TRUE(fetch(broken, "https://resources.download.minecraft.net/ab/abcd", dir / "abcd", fakes::sha1_hex("asset")));
  EXPECT_EQ(compatible_calls, 1);
  EXPECT_EQ(read_file(dir / "abcd"), "asset");
  auto order = order_sources_by_failures(download_candidates("https://resources.download.minecraft.net/ab/abcd", true), clock);
  EXPECT_EQ(order.front(), "https://bmclapi2.bangbang93.com/assets/ab/abcd");
}

// Each source fails twice in different ways, so its line must join both texts. The body has 5
// bytes where 100 are announced, which ends the second attempt as an interrupted transfer.
TEST_F(FallbackTest, BothAttemptsFailingGiveTheExactSummary) {
  compatible = good;
  // The compatible client connects, but each body breaks off.
  Route broken_body{.body = "short", .announced_length = 100};
  server.route("bmclapi2.bangbang93.com", "/assets/ab/abcd", broken_body);
  server.route("resources.download.minecraft.net", "/ab/abcd", broken_body);
  auto result = fetch(broken, "https://resources.download.minecraft.net/ab/abcd", dir / "abcd", fakes::sha1_hex("x"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "已尝试全部 2 个下载来源，均未完成。\n"
            "来源 1/2 未完成：下载连接失败。；已用兼容连接重试：下载中断，本次文件未完成。；"
            "地址：https://bmclapi2.bangbang93.com/assets/ab/abcd\n"
            "来源 2/2 未完成：下载连接失败。；已用兼容连接重试：下载中断，本次文件未完成。；"
            "地址：https://resources.download.minecraft.net/ab/abcd\n"
            "请稍后重试，已校验完成的文件会复用。");
  // One per source.
  EXPECT_EQ(compatible_calls, 2);
  // The body goes to a temporary file that is renamed only when complete, so a broken transfer
  // leaves nothing at the destination.
  EXPECT_FALSE(fs::exists(dir / "abcd"));
}

// Neither a body that trickles in nor an HTTP 404 is a connection problem, so the compatible
// client is not asked for. This host has no mirror rule, hence "1/1" even for the file with a
// digest.
TEST_F(FallbackTest, NoCompatibleRetryForOtherFailures) {
  compatible = good;
  options.limits.slow_window = 1s;
  server.route("", "/slow.bin", {.generated_size = 100000, .trickle_bytes_per_second = 1000});
  server.route("", "/missing.bin", {.status = 404});
  auto slow = fetch(good, "https://cdn.modrinth.com/slow.bin", dir / "slow.bin", std::nullopt);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(),
            "已尝试全部 1 个下载来源，均未完成。\n"
            "来源 1/1 未完成：下载源持续低速，本次连接已停止。；地址：https://cdn.modrinth.com/slow.bin\n"
            "请稍后重试，已校验完成的文件会复用。");
  auto missing = fetch(good, "https://cdn.modrinth.com/missing.bin", dir / "missing.bin", fakes::sha1_hex("m"));
  ASSERT_FALSE(missing);
  // Only the start of the source's line is compared; the address after it is left out.
  EXPECT_NE(missing.error().find("来源 1/1 未完成：下载 missing.bin：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）；"),
            std::string::npos);
  EXPECT_EQ(compatible_calls, 0);
}

// The refused connection asks for a compatible client that cannot be had. The summary then carries
// the build error alone, without the first attempt's text.
TEST_F(FallbackTest, UnbuildableCompatibleClientBecomesTheFailure) {
  compatible = fail("无法创建兼容下载连接。");
  auto result = fetch(broken, "https://cdn.modrinth.com/x.jar", dir / "x.jar", std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "已尝试全部 1 个下载来源，均未完成。\n"
            "来源 1/1 未完成：无法创建兼容下载连接。；地址：https://cdn.modrinth.com/x.jar\n"
            "请稍后重试，已校验完成的文件会复用。");
}

// An unknown host still becomes its own candidate; it is download_file that refuses it, before any
// connection is made.
TEST_F(FallbackTest, HostWithoutARuleRefusedByTheAllowList) {
  auto result = fetch(good, "https://example.com/x.jar", dir / "x.jar", fakes::sha1_hex("x"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "已尝试全部 1 个下载来源，均未完成。\n"
            "来源 1/1 未完成：下载地址不在允许的官方来源或受信任镜像列表。；地址：https://example.com/x.jar\n"
            "请稍后重试，已校验完成的文件会复用。");
  EXPECT_TRUE(server.requests().empty());
}

// The mirror's 500 is already noted when the cancel arrives, yet the result must be the cancel
// text and not a summary. At 50000 bytes a second the body would take 20 seconds, so the cancel
// lands in the middle of it.
TEST_F(FallbackTest, CancelDuringTheSecondCandidateReturnsItsTextAlone) {
  server.route("bmclapi2.bangbang93.com", "/assets/cd/cdef", {.status = 500});
  server.route("resources.download.minecraft.net", "/cd/cdef",
               {.generated_size = 1000000, .trickle_bytes_per_second = 50000});
  auto cancel = runtime::make_cancel_flag();
  std::thread setter([&] {
    // Waits until the second source has been asked, at most 500 times 5 ms or 2.5 seconds, so the
    // thread ends even if that request never comes.
    for (int i = 0; i < 500 && server.count("/cd/cdef") == 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    cancel->store(true);
  });
  auto result = fetch(good, "https://resources.download.minecraft.net/cd/cdef", dir / "cdef",
                      fakes::generated_sha1(1000000), cancel);
  // Joined before the assertions: a failing ASSERT leaves the function, and destroying an unjoined
  // thread ends the process.
  setter.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "已取消下载。");
}

// A digest, the ".jar" ending and a "versions" folder two levels up together select the segmented
// download. The server must offer ranges for it.
TEST_F(FallbackTest, VersionJarGoesTheSegmentedWay) {
  const std::uint64_t size = 16777216;
  server.route("bmclapi2.bangbang93.com", "/v1/objects/ab/client.jar",
               {.headers = {{"Accept-Ranges", "bytes"}}, .generated_size = size, .ranges = true});
  const auto dest = dir / "versions/1.21.1/1.21.1.jar";
  ASSERT_TRUE(fetch(good, "https://piston-data.mojang.com/v1/objects/ab/client.jar", dest, fakes::generated_sha1(size)));
  EXPECT_EQ(fs::file_size(dest), size);
  int ranged = 0;
  // Adds one for each request that carries a Range header; the opening HEAD is checked separately
  // below.
  for (const auto& r : server.requests()) ranged += r.header("Range").has_value();
  EXPECT_EQ(ranged, 4);
  EXPECT_EQ(server.requests().front().method, "HEAD");
}

}  // namespace
}  // namespace quendari::net
