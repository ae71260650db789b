/*
 * Runs downloads through the real pack client against a test server, then compares the outcome,
 * the files left in the folder and the requests the server saw. The fixture holds the server, the
 * game folder and a shared body; a test adds routes, builds an index entry and calls fetch.
 */
#include "import/pack_file_download.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "import/pack_download_client.hpp"
#include "import/pack_test_support.hpp"
#include "net/http_status.hpp"

namespace quendari::import {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace fs = std::filesystem;

class PackFileDownload : public ::testing::Test {
 protected:
  // Builds a new client per call, so time limits a test changes in net.state beforehand take
  // effect.
  Status fetch(const PackFile& file, const runtime::CancelFlag& cancel = runtime::make_cancel_flag()) {
    auto client = pack_download_client(net.state);
    if (!client) return fail(client.error());
    return download_pack_file(file, game_dir, *client, pack_request_options(net.state, cancel));
  }
  std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before lists are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order of these members matters: game_dir is derived from net's folder, and made then
  // creates that path before the test body runs.
  PackNet net;
  fs::path game_dir = net.dir / "game";
  const std::string body = fakes::generated_body(70'000);
  bool made = fs::create_directories(game_dir);
};

TEST_F(PackFileDownload, LandsCheckedAndSaysWhoAsks) {
  net.serve("/data/a/x.jar", body);
  ASSERT_EQ(fetch(pack_entry("mods/x.jar", body, {cdn_url("/data/a/x.jar")})), ok());
  EXPECT_EQ(fakes::read_file(game_dir / "mods" / "x.jar"), body);
  // Finding x.jar alone shows that the temporary sibling was renamed and not left behind.
  EXPECT_EQ(files_in(game_dir / "mods"), std::vector<std::string>{"x.jar"});
  EXPECT_EQ(net.server.requests().at(0).header("User-Agent"), "Quendari/0.6.22");
}

TEST_F(PackFileDownload, RedirectsAreFollowedFourTimesAndOnlyToTrustedHosts) {
  // cdn -> github -> raw -> objects -> release-assets: four hops, then the body.
  const std::vector<std::string> chain = {"https://cdn.modrinth.com/r0", "https://github.com/r1",
                                          "https://raw.githubusercontent.com/r2",
                                          "https://objects.githubusercontent.com/r3",
                                          "https://release-assets.githubusercontent.com/r4", "https://gitlab.com/r5"};
  auto hop = [&](std::size_t i, std::size_t to) {
    // Skips the 8 characters of the scheme and stops at the next slash: for the github.com entry
    // that slash is at 18, so 10 characters are taken.
    const auto host = chain[i].substr(8, chain[i].find('/', 8) - 8);
    net.server.route(host, "/r" + std::to_string(i), {.body = "redirect body", .redirect_to = chain[to]});
  };
  for (std::size_t i = 0; i < 4; ++i) hop(i, i + 1);
  net.server.route("release-assets.githubusercontent.com", "/r4", {.body = body});
  const auto four = fetch(pack_entry("mods/four.jar", body, {chain[0]}));
  ASSERT_TRUE(four) << four.error();
  EXPECT_EQ(fakes::read_file(game_dir / "mods" / "four.jar"), body);

  // A fifth hop is not followed: the fourth redirect's own answer is the body,
  // which fails the checks; the next address is then tried.
  hop(4, 5);
  // Five addresses have been visited by then, over the limit of four. This route would serve the
  // right body, so the missing request for it proves the hop was not taken.
  net.server.route("gitlab.com", "/r5", {.body = body});
  net.serve("/second", body);
  ASSERT_EQ(fetch(pack_entry("mods/five.jar", body, {chain[0], cdn_url("/second")})), ok());
  EXPECT_EQ(net.server.count("/r5"), 0u);
  EXPECT_EQ(net.server.count("/second"), 1u);
  // The refused redirect's body is 13 bytes against 70,000 listed, so it ends as a failed check
  // and not as an overrun.
  EXPECT_EQ(fetch(pack_entry("mods/only-five.jar", body, {chain[0]})),
            fail("mods/only-five.jar：整合包文件校验失败，未安装"));

  // A redirect away from the trusted hosts is never requested, even on the first hop.
  net.server.route("cdn.modrinth.com", "/away", {.body = "moved", .redirect_to = "https://example.com/x.jar"});
  net.server.route("example.com", "/x.jar", {.body = body});
  EXPECT_EQ(fetch(pack_entry("mods/away.jar", body, {cdn_url("/away")})),
            fail("mods/away.jar：整合包文件校验失败，未安装"));
  auto smaller = pack_entry("mods/away.jar", "abc", {cdn_url("/away")});
  EXPECT_EQ(fetch(smaller), fail("mods/away.jar：整合包文件大小与清单不符"));  // "moved" is longer
  // The outcome alone cannot tell a refused hop from one that was fetched and then rejected, so
  // the request log is searched.
  for (const auto& request : net.server.requests()) EXPECT_NE(request.host, "example.com");
  EXPECT_FALSE(fs::exists(game_dir / "mods" / "away.jar"));
}

TEST_F(PackFileDownload, ARelativeRedirectIsResolvedAgainstTheAddressThatAnswered) {
  // The two dots climb from releases/latest to releases, which gives releases/download/1/x.jar,
  // the path of the second route.
  net.server.route("github.com", "/o/r/releases/latest/x.jar", {.status = 301, .redirect_to = "../download/1/x.jar"});
  net.server.route("github.com", "/o/r/releases/download/1/x.jar", {.body = body});
  ASSERT_EQ(fetch(pack_entry("mods/x.jar", body, {"https://github.com/o/r/releases/latest/x.jar"})), ok());
  EXPECT_EQ(net.server.count("/o/r/releases/download/1/x.jar"), 1u);
}

TEST_F(PackFileDownload, AddressesAreTriedInOrder) {
  net.serve("/good", body);
  // 404 first, then the right bytes: installed, no error left.
  ASSERT_EQ(fetch(pack_entry("mods/x.jar", body, {cdn_url("/missing"), cdn_url("/good")})), ok());
  EXPECT_EQ(fakes::read_file(game_dir / "mods" / "x.jar"), body);
  // Every address failing: the path and the last address's error.
  net.server.route("cdn.modrinth.com", "/gone", {.status = 503, .body = "busy"});
  // The first address has no route and fails too, but its error is replaced by the 503 of the
  // second.
  EXPECT_EQ(fetch(pack_entry("mods/y.jar", body, {cdn_url("/good-but-wrong"), cdn_url("/gone")})),
            fail("mods/y.jar：" + net::http_status_message("下载整合包文件", 503)));
  EXPECT_EQ(files_in(game_dir / "mods"), std::vector<std::string>{"x.jar"});
}

TEST_F(PackFileDownload, DigestsAreComparedWithoutLetterCase) {
  net.serve("/x", body);
  auto file = pack_entry("config/x.bin", body, {cdn_url("/x")});
  for (auto& [name, digest] : file.hashes) {
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  ASSERT_EQ(fetch(file), ok());
  auto wrong = pack_entry("config/y.bin", body, {cdn_url("/x")});
  // Swaps the first digit for a different one whatever it was. SHA-1 still matches, so SHA-512
  // alone must cause the refusal.
  wrong.hashes["sha512"][0] = wrong.hashes["sha512"][0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(fetch(wrong), fail("config/y.bin：整合包文件校验失败，未安装"));
}

TEST_F(PackFileDownload, ABodyLongerThanListedStopsBeforeTheExtraByte) {
  // 70,001 bytes against 70,000 listed: the running count refuses the piece that holds the extra
  // byte.
  const std::string longer = body + "!";
  net.server.route("cdn.modrinth.com", "/long", {.body = longer});
  auto file = pack_entry("mods/x.jar", body, {cdn_url("/long")});
  EXPECT_EQ(fetch(file), fail("mods/x.jar：整合包文件大小与清单不符"));
  // Neither the target nor the temporary file is left.
  EXPECT_TRUE(files_in(game_dir / "mods").empty());
}

TEST_F(PackFileDownload, ACancelEndsASilentRequestAtOnce) {
  net.state.timeouts.cancel_poll = 20ms;
  net.server.route("cdn.modrinth.com", "/silent", {.body = body, .delay_before_head = 20s});
  net.server.route("cdn.modrinth.com", "/next", {.body = body});
  auto cancel = runtime::make_cancel_flag();
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel->store(true);
  });
  // The server holds its answer for 20 s, while the flag is set after 300 ms and polled every 20
  // ms; ending within 5 s shows that the wait itself was interrupted.
  const auto start = std::chrono::steady_clock::now();
  // This stays an EXPECT: a failing ASSERT would return before the join, and destroying a joinable
  // thread terminates the process.
  EXPECT_EQ(fetch(pack_entry("mods/x.jar", body, {cdn_url("/silent"), cdn_url("/next")}), cancel),
            fail("mods/x.jar：已取消整合包下载"));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // A set flag stops the file: the next address is not tried.
  EXPECT_EQ(net.server.count("/next"), 0u);
}

TEST_F(PackFileDownload, ABodyStillArrivingAtTheRequestLimitIsABrokenStream) {
  net.state.timeouts.pack_request = std::chrono::seconds(1);
  // 70,000 bytes at 10,000 a second need about 7 s, so the 1 s limit strikes in mid-body, after
  // the head has arrived; hence the broken-stream error and not the unreachable one.
  net.server.route("cdn.modrinth.com", "/slow", {.body = body, .trickle_bytes_per_second = 10'000});
  net.server.route("cdn.modrinth.com", "/stalled", {.body = body, .stall_after = 1000});
  EXPECT_EQ(fetch(pack_entry("mods/x.jar", body, {cdn_url("/slow")})), fail("mods/x.jar：文件下载中断"));
  EXPECT_EQ(fetch(pack_entry("mods/x.jar", body, {cdn_url("/stalled")})), fail("mods/x.jar：文件下载中断"));
  EXPECT_TRUE(files_in(game_dir / "mods").empty());
}

TEST_F(PackFileDownload, AConfinedPathIsRequiredBeforeAnyRequest) {
  fs::create_directories(net.dir / "elsewhere");
  // The listed path is plain, but mods is a link that leads out of the game folder.
  fs::create_symlink(net.dir / "elsewhere", game_dir / "mods");
  net.serve("/x", body);
  auto outcome = fetch(pack_entry("mods/x.jar", body, {cdn_url("/x")}));
  ASSERT_FALSE(outcome);
  // The path is confined before folders are made or addresses tried, so the server sees no request
  // and the outside folder stays empty.
  EXPECT_EQ(net.server.count("/x"), 0u);
  EXPECT_TRUE(fs::is_empty(net.dir / "elsewhere"));
}

}  // namespace
}  // namespace quendari::import
