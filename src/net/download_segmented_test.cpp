/*
 * Tests the download that fetches a large file as four byte ranges and joins them. The first tests
 * give plain values to segment_ranges, segment_file_path and segment_probe_from; the SegmentedTest
 * ones run attempts against a FakeServer. An attempt probes the address, sends four ranged GETs,
 * then joins the pieces and checks the SHA-1, and the tests follow that path through
 * probe_accepted, the request log, the destination and leftover files. segmented_attempt tells why
 * it failed, while download_segmented turns such a failure into false unless the flag was set.
 */
#include "net/download_segmented.hpp"

#include <algorithm>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/download_client.hpp"
#include "net/download_file.hpp"
#include "net/file_digest.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::net {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Route;

constexpr const char* kJarHost = "piston-data.mojang.com";
constexpr std::uint64_t k16MiB = 16777216;

std::string segmented_url(std::string_view path) { return fmt::format("https://{}{}", kJarHost, path); }

using fakes::read_file;

// A server that allows byte ranges, for a generated body of `size` bytes.
Route ranged(std::uint64_t size) {
  return Route{.headers = {{"Accept-Ranges", "bytes"}}, .generated_size = size, .ranges = true};
}

// Members are built in the order they are declared, so dest can use dir. The constructor body runs
// after them and can ask server for its overrides.
class SegmentedTest : public ::testing::Test {
 protected:
  SegmentedTest() {
    auto built = download_client_builder().overrides(server.overrides()).build();
    EXPECT_TRUE(built);
    client = *built;
    // Short limits let the failing cases end within seconds. The slow-head case depends on them:
    // its 3 s delay must outlast the 2 s probe_timeout.
    limits.probe_timeout = 2s;
    limits.head_timeout = 2s;
    limits.stall_timeout = 1s;
    limits.slow_window = 1s;
    limits.cancel_poll = 20ms;
  }

  // Calls segmented_attempt rather than download_segmented, so a test sees the inner failure text
  // and whether the probe was accepted.
  SegmentedOutcome attempt(std::string_view path, const std::string& sha1,
                           runtime::CancelFlag cancel = runtime::make_cancel_flag()) {
    return segmented_attempt(client, segmented_url(path), dest, cancel, sha1, limits);
  }

  // Keeps only GETs, so the probe does not show up and an empty result means that no body was
  // asked for.
  std::vector<fakes::LoggedRequest> gets(std::string_view path) const {
    std::vector<fakes::LoggedRequest> found;
    for (auto& r : server.requests())
      if (r.method == "GET" && r.path == path) found.push_back(r);
    return found;
  }

  std::vector<std::string> ranges_asked(std::string_view path) const {
    std::vector<std::string> found;
    for (auto& r : gets(path)) found.push_back(r.header("Range").value_or("<none>"));
    // Segments may reach the server in varying order. The sort is by text, not by number, so
    // 12582912 comes before 4194304 and the expected lists must follow that.
    std::sort(found.begin(), found.end());
    return found;
  }

  // Nothing of an attempt may outlive it but the destination.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      auto name = entry.path().filename().string();
      if (name.find(".segment-") != std::string::npos || name.find(".part-") != std::string::npos)
        found.push_back(name);
    }
    return found;
  }

  fakes::TempDir dir;
  // Makes the folder but not the file, so a test can check that a failed attempt leaves nothing at
  // dest.
  fs::path dest = [this] {
    fs::create_directories(dir / "versions/1.21.1");
    return dir / "versions/1.21.1/1.21.1.jar";
  }();
  FakeServer server;
  Client client = *ClientBuilder().build();
  SegmentLimits limits;
};

// The size is divided by four and rounded up, and the last range takes the rest. For 16777217
// bytes the first three get 4194305 each, 12582915 together, which leaves 4194302. Both ends of a
// range are inclusive.
TEST(SegmentRanges, FourRangesOfCeilingSize) {
  const std::vector<SegmentRange> even = {
      {0, 4194303}, {4194304, 8388607}, {8388608, 12582911}, {12582912, 16777215}};
  EXPECT_EQ(segment_ranges(k16MiB), even);
  const std::vector<SegmentRange> odd = {
      {0, 4194304}, {4194305, 8388609}, {8388610, 12582914}, {12582915, 16777216}};
  const auto ranges = segment_ranges(k16MiB + 1);
  EXPECT_EQ(ranges, odd);
  EXPECT_EQ(ranges[0].length(), 4194305u);
  EXPECT_EQ(ranges[3].length(), 4194302u);  // three bytes shorter, ending at byte 16,777,216
}

TEST(SegmentRanges, FileNamesReplaceTheExtension) {
  EXPECT_EQ(segment_file_path("versions/1.21.1/1.21.1.jar", "u-1", 3), fs::path("versions/1.21.1/1.21.1.segment-u-1-3"));
}

// Lengths from 16777216 to 1073741824 pass, both ends included, and one byte beyond either end
// does not. The length must be a number to its last character, so 16777216x is refused rather than
// cut to 16777216, and Accept-Ranges must be exactly bytes in lower case.
TEST(SegmentProbe, WhatTheHeadAnswerMustSay) {
  const std::string min = std::to_string(k16MiB);
  struct Case {
    std::string name;
    int status;
    std::vector<Header> headers;
    std::optional<std::uint64_t> length;  // nothing: the segmented way is not taken
  } cases[] = {
      {"ok", 200, {{"Content-Length", min}, {"Accept-Ranges", "bytes"}}, k16MiB},
      {"ok-203", 203, {{"Content-Length", min}, {"Accept-Ranges", "bytes"}}, k16MiB},
      {"one-gib", 200, {{"Content-Length", "1073741824"}, {"Accept-Ranges", "bytes"}}, 1073741824},
      {"above-one-gib", 200, {{"Content-Length", "1073741825"}, {"Accept-Ranges", "bytes"}}, std::nullopt},
      {"below-16mib", 200, {{"Content-Length", "16777215"}, {"Accept-Ranges", "bytes"}}, std::nullopt},
      {"status-404", 404, {{"Content-Length", min}, {"Accept-Ranges", "bytes"}}, std::nullopt},
      {"status-302", 302, {{"Content-Length", min}, {"Accept-Ranges", "bytes"}}, std::nullopt},
      {"no-length", 200, {{"Accept-Ranges", "bytes"}}, std::nullopt},
      {"length-not-a-number", 200, {{"Content-Length", "16777216x"}, {"Accept-Ranges", "bytes"}}, std::nullopt},
      {"length-not-ascii", 200, {{"Content-Length", "16777216\xc2\xa0"}, {"Accept-Ranges", "bytes"}}, std::nullopt},
      {"ranges-none", 200, {{"Content-Length", min}, {"Accept-Ranges", "none"}}, std::nullopt},
      {"ranges-capital", 200, {{"Content-Length", min}, {"Accept-Ranges", "Bytes"}}, std::nullopt},
      {"ranges-missing", 200, {{"Content-Length", min}}, std::nullopt},
  };
  for (const auto& c : cases) {
    ResponseHead head;
    head.status = c.status;
    head.headers = c.headers;
    auto probe = segment_probe_from(head);
    ASSERT_EQ(probe.has_value(), c.length.has_value()) << c.name;
    if (probe) {
      EXPECT_EQ(probe->length, *c.length) << c.name;
    }
  }
}

// One byte decides the path: 16777215 sends no GET and still gives a good result, 16777216 gives
// four equal ranges, and 16777217 moves the range starts through the rounding up.
TEST_F(SegmentedTest, LengthBoundaries) {
  struct Case {
    std::uint64_t length;
    std::vector<std::string> ranges;  // empty: the segmented way is not taken
  } cases[] = {
      {k16MiB - 1, {}},
      {k16MiB, {"bytes=0-4194303", "bytes=12582912-16777215", "bytes=4194304-8388607", "bytes=8388608-12582911"}},
      {k16MiB + 1, {"bytes=0-4194304", "bytes=12582915-16777216", "bytes=4194305-8388609", "bytes=8388610-12582914"}},
  };
  for (const auto& c : cases) {
    const std::string path = fmt::format("/len{}.jar", c.length);
    server.route(kJarHost, path, ranged(c.length));
    // Clears the file of the case before, so the size and digest checks see only what this case
    // wrote.
    fs::remove(dest);
    auto outcome = attempt(path, fakes::generated_sha1(c.length));
    ASSERT_TRUE(outcome.result) << c.length << ": " << outcome.result.error();
    EXPECT_EQ(outcome.probe_accepted, !c.ranges.empty()) << c.length;
    EXPECT_EQ(ranges_asked(path), c.ranges) << c.length;
    if (!c.ranges.empty()) {
      EXPECT_EQ(fs::file_size(dest), c.length);
      EXPECT_EQ(sha1_file_hex(dest), fakes::generated_sha1(c.length));
    }
    EXPECT_TRUE(leftovers().empty()) << c.length;
  }
}

// A refused probe is not a failure: the result is good, probe_accepted is false, and the attempt
// sends no GET and writes no file.
TEST_F(SegmentedTest, ProbeConditionsThatKeepTheSingleStream) {
  struct Case {
    std::string name;
    Route route;
  } cases[] = {
      {"above-1gib", ranged(SEGMENTED_MAX_BYTES + 1)},
      {"not-2xx", {.status = 403, .headers = {{"Accept-Ranges", "bytes"}}, .generated_size = k16MiB}},
      {"length-unreadable",
       {.headers = {{"Accept-Ranges", "bytes"}}, .generated_size = k16MiB, .chunked = true, .ranges = true}},
      {"slow-head", [] {
         Route r = ranged(k16MiB);
         r.delay_before_head = 3s;
         return r;
       }()},
  };
  for (const auto& c : cases) {
    const std::string path = "/" + c.name + ".jar";
    server.route(kJarHost, path, c.route);
    auto outcome = attempt(path, fakes::generated_sha1(16));
    EXPECT_TRUE(outcome.result) << c.name;
    EXPECT_FALSE(outcome.probe_accepted) << c.name;
    EXPECT_TRUE(gets(path).empty()) << c.name;
  }
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(leftovers().empty());
}

// The ETag wins when the server sends both validators, and without either the header is left out.
// If-Range makes a server whose file has changed send the whole new body instead of a range, so
// pieces of two versions are not joined.
TEST_F(SegmentedTest, IfRangeCarriesTheValidatorExactlyWhenThereIsOne) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> if_range;
  } cases[] = {
      {"etag", {{"ETag", "\"v1-abc\""}, {"Last-Modified", "Tue, 01 Oct 2024 10:00:00 GMT"}}, "\"v1-abc\""},
      {"modified", {{"Last-Modified", "Tue, 01 Oct 2024 10:00:00 GMT"}}, "Tue, 01 Oct 2024 10:00:00 GMT"},
      {"none", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string path = "/" + c.name + ".jar";
    Route route = ranged(k16MiB);
    route.headers.insert(route.headers.end(), c.headers.begin(), c.headers.end());
    server.route(kJarHost, path, route);
    fs::remove(dest);
    auto outcome = attempt(path, fakes::generated_sha1(k16MiB));
    ASSERT_TRUE(outcome.result) << c.name;
    // Without this count the loop below would pass on an empty list.
    ASSERT_EQ(gets(path).size(), 4u) << c.name;
    for (const auto& r : gets(path)) EXPECT_EQ(r.header("If-Range"), c.if_range) << c.name;
  }
}

// The route announces ranges but does not serve them, so the probe is accepted and the failure
// comes only with the segment answers.
TEST_F(SegmentedTest, ServerIgnoringRangeFallsBackToOneStream) {
  Route route{.headers = {{"Accept-Ranges", "bytes"}}, .generated_size = k16MiB};  // answers 200, whole file
  server.route(kJarHost, "/ignores.jar", route);
  auto outcome = attempt("/ignores.jar", fakes::generated_sha1(k16MiB));
  EXPECT_TRUE(outcome.probe_accepted);
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), "服务器未返回有效的分段响应");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(leftovers().empty());

  // Through the single-file download the version jar then comes as one stream.
  auto cancel = runtime::make_cancel_flag();
  // download_file makes a segmented attempt of its own, which fails in the same way, before it
  // turns to the plain stream. The log also still holds the four GETs of the direct attempt above.
  ASSERT_TRUE(download_file(client, segmented_url("/ignores.jar"), dest, cancel, fakes::generated_sha1(k16MiB)));
  EXPECT_EQ(sha1_file_hex(dest), fakes::generated_sha1(k16MiB));
  auto all = gets("/ignores.jar");
  ASSERT_EQ(all.size(), 9u);  // four ranged GETs twice, then one plain GET
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& r) { return !r.header("Range"); }), 1);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SegmentedTest, SegmentFailuresInside) {
  struct Case {
    std::string name;
    Route route;
    std::string failure;
  } cases[] = {
      {"wrong-content-range",
       [] {
         Route r = ranged(k16MiB);
         // For segment 0 only the total is wrong, 16777217 instead of 16777216, so the total has
         // to be compared as well as the range.
         r.headers.push_back({"Content-Range", "bytes 0-4194303/16777217"});  // sent before the real one
         return r;
       }(),
       "服务器未返回有效的分段响应"},
      {"short", [] {
         Route r = ranged(k16MiB);
         r.range_surplus = -1;
         return r;
       }(), "分段不完整"},
      {"long", [] {
         Route r = ranged(k16MiB);
         r.range_surplus = 1;
         return r;
       }(), "分段大小异常"},
      {"stalled", [] {
         Route r = ranged(k16MiB);
         r.stall_after = 1000;
         return r;
       }(), "分段下载失速"},
      // A piece every 100 ms never trips the stall wait; the minimum speed does.
      {"trickling", [] {
         Route r = ranged(k16MiB);
         r.trickle_bytes_per_second = 1000;
         return r;
       }(), "分段下载持续低速"},
  };
  for (const auto& c : cases) {
    const std::string path = "/" + c.name + ".jar";
    server.route(kJarHost, path, c.route);
    // A segment that never ends is cut off here, so the table fails instead of hanging.
    auto cancel = runtime::make_cancel_flag();
    // Each case has its own flag, captured by value, so a timer that fires after its case is over
    // cannot cancel a later one.
    runtime::after(std::chrono::seconds(20), [cancel] { cancel->store(true); });
    auto outcome = attempt(path, fakes::generated_sha1(k16MiB), cancel);
    EXPECT_TRUE(outcome.probe_accepted) << c.name;
    ASSERT_FALSE(outcome.result) << c.name;
    EXPECT_EQ(outcome.result.error(), c.failure) << c.name;
    EXPECT_FALSE(fs::exists(dest)) << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
    // Outside, only a cancelled attempt has a text.
    auto answer = download_segmented(client, segmented_url(path), dest, runtime::make_cancel_flag(),
                                     fakes::generated_sha1(k16MiB), limits);
    // Two levels are checked: the call itself succeeded, and the value it holds is false, meaning
    // the file was not fetched in segments.
    ASSERT_TRUE(answer) << c.name;
    EXPECT_FALSE(*answer) << c.name;
  }
}

// The segments arrive whole and only the digest of the joined file does not match, so the old
// content must survive up to this last check.
TEST_F(SegmentedTest, JoinedDigestMismatchLeavesTheOldFile) {
  server.route(kJarHost, "/bad.jar", ranged(k16MiB));
  // The temporary stream closes at the end of this statement, so the old content is written before
  // the attempt starts.
  std::ofstream(dest, std::ios::binary) << "old";
  auto outcome = attempt("/bad.jar", std::string(40, '0'));
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), "合并分段后的 SHA-1 校验失败");
  EXPECT_EQ(read_file(dest), "old");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SegmentedTest, SegmentAnsweredOverPlainHttpIsRefused) {
  // A client that follows plain-http redirects, so the check is this Part's own.
  auto lax = ClientBuilder().overrides(server.overrides()).redirects(RedirectPolicy::limited(5)).build();
  ASSERT_TRUE(lax);
  server.route(kJarHost, "/moved.jar", {.redirect_to = fmt::format("http://{}/plain.jar", kJarHost)});
  server.route(kJarHost, "/plain.jar", ranged(k16MiB));
  // Called directly because attempt would use the fixture's client instead of lax.
  auto outcome = segmented_attempt(*lax, segmented_url("/moved.jar"), dest, nullptr, fakes::generated_sha1(k16MiB), limits);
  EXPECT_TRUE(outcome.probe_accepted);
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), "分段响应未使用 HTTPS");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SegmentedTest, CancelDuringTheSegments) {
  Route slow = ranged(k16MiB);
  // At 200000 bytes a second one segment of 4194304 bytes needs about 21 s, so the cancel arrives
  // in the middle of the transfers.
  slow.trickle_bytes_per_second = 200000;
  server.route(kJarHost, "/slow.jar", slow);
  auto cancel = runtime::make_cancel_flag();
  std::thread setter([&] {
    // Waits for the four GETs so that the cancel does not fall into the probe. The limit of 500
    // rounds of 5 ms, about 2.5 s, keeps a missing request from hanging the test.
    for (int i = 0; i < 500 && gets("/slow.jar").size() < 4; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    cancel->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  auto answer = download_segmented(client, segmented_url("/slow.jar"), dest, cancel, fakes::generated_sha1(k16MiB), limits);
  // The join must come before the first ASSERT: a failed ASSERT returns at once, and destroying a
  // thread that was not joined ends the whole process.
  setter.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "已取消下载");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(leftovers().empty());
}

// A segment failure alone makes download_segmented answer false, but with the flag set it returns
// an error. The text is then that of the failure that came first, not the one for a cancel.
TEST_F(SegmentedTest, CancelReportsTheFirstFailureInTime) {
  // Segment 0 sees the Content-Range it asked for and trickles on; the other
  // three are refused at once, before the cancel arrives.
  Route route = ranged(k16MiB);
  route.headers.push_back({"Content-Range", "bytes 0-4194303/16777216"});
  route.trickle_bytes_per_second = 200000;
  server.route(kJarHost, "/mixed.jar", route);
  auto cancel = runtime::make_cancel_flag();
  std::thread setter([&] {
    for (int i = 0; i < 500 && gets("/mixed.jar").size() < 4; ++i) std::this_thread::sleep_for(5ms);
    // The pause gives the three refusals time to be noted before the flag is set.
    std::this_thread::sleep_for(200ms);
    cancel->store(true);
  });
  auto answer = download_segmented(client, segmented_url("/mixed.jar"), dest, cancel, fakes::generated_sha1(k16MiB), limits);
  setter.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "服务器未返回有效的分段响应");
  EXPECT_TRUE(leftovers().empty());
}

// No route is needed for /any.jar: the flag is looked at before the first request, as the empty
// log shows.
TEST_F(SegmentedTest, CancelledBeforeTheProbe) {
  auto cancel = runtime::make_cancel_flag();
  cancel->store(true);
  auto answer = download_segmented(client, segmented_url("/any.jar"), dest, cancel, std::string(40, 'a'), limits);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "已取消下载");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace quendari::net
