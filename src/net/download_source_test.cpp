/*
 * Checks which addresses may be downloaded from, how a failing source is remembered and moved back
 * in the order, and how an HTTP status becomes a message. The parts meet in the failure memory:
 * record_source_failure files a failure under the address's key and judges it by its message text,
 * and order_sources_by_failures then puts the addresses with a live failure last. That memory
 * outlasts a single test, so each test uses host names of its own. Time comes from a FixedClock,
 * so nothing here waits.
 */
#include "net/download_source.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/http_status.hpp"
#include "net/source_failures.hpp"
#include "tests/fakes/fixed_clock.hpp"

namespace quendari::net {
namespace {

using fakes::FixedClock;

constexpr const char* kRefused = "下载地址不在允许的官方来源或受信任镜像列表。";
constexpr const char* kMalformed = "下载地址格式错误";

TEST(CheckDownloadSource, Table) {
  struct Case {
    const char* url;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"https://piston-data.mojang.com/v1/objects/abc/client.jar", nullptr},
      {"https://PISTON-DATA.Mojang.COM/x", nullptr},                 // capitals
      {"https://piston-data.mojang.com:443/x", nullptr},             // explicit default port
      {"https://cdn.modrinth.com:8443/x", nullptr},                  // port not examined
      {"https://user:pw@libraries.minecraft.net/x", nullptr},        // user information
      {"HTTPS://repo1.maven.org/maven2/", nullptr},                  // scheme normalised
      {"https://bmclapi2.bangbang93.com/version/1.21.1/client?x#y", nullptr},
      {"http://piston-data.mojang.com/x", kRefused},                 // plain http
      {"https://evil.piston-data.mojang.com/x", kRefused},           // sub-domain
      {"https://piston-data.mojang.com./x", kRefused},               // trailing dot
      {"https://piston-data.mojang.com.evil.net/x", kRefused},       // suffix look-alike
      {"https://mojang.com/x", kRefused},                            // parent domain
      {"https://piston-data.mojang.com@evil.net/x", kRefused},       // allowed name as user info
      {"https://evil.net/#@piston-data.mojang.com/", kRefused},      // allowed name in the fragment
      {"https://127.0.0.1/x", kRefused},                             // IP literal
      {"https://[::1]/x", kRefused},
      {"ftp://repo1.maven.org/x", kRefused},
      {"file:///etc/passwd", kRefused},
      {"piston-data.mojang.com/x", kMalformed},                      // no scheme
      {"", kMalformed},
      {"https://piston-data.mojang.com:99999/x", kMalformed},        // port out of range
      {"https://piston-data.mojang.com\\@evil.net/", kMalformed},
  };
  for (const auto& c : cases) {
    auto result = check_download_source(c.url);
    if (c.error) {
      ASSERT_FALSE(result) << c.url;
      EXPECT_EQ(result.error(), c.error) << c.url;
    } else {
      EXPECT_TRUE(result) << c.url << ": " << result.error();
    }
  }
}

TEST(CheckDownloadSource, EveryListedHostIsAcceptedOverHttps) {
  // Pins the size of the list, so adding or removing a host has to be repeated here on purpose.
  EXPECT_EQ(ALLOWED_DOWNLOAD_HOSTS.size(), 21u);
  for (auto host : ALLOWED_DOWNLOAD_HOSTS) {
    EXPECT_TRUE(check_download_source("https://" + std::string(host) + "/f")) << host;
    EXPECT_FALSE(check_download_source("http://" + std::string(host) + "/f")) << host;
  }
  // The mirror roots are kept in a second list, and this fails if one of them is missing from the
  // allowed hosts. Each root ends in a slash, so the added x becomes the path.
  for (auto root : MIRROR_ROOTS) EXPECT_TRUE(check_download_source(std::string(root) + "x")) << root;
}

// The key is scheme, lower-case host and port, with the port dropped only when it is the scheme's
// default: 443 disappears after https but stays after http. Addresses without a web origin share
// the text null, and text that does not parse gives an empty key.
TEST(SourceFailureKey, Table) {
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"https://Maven.Example.COM/a/b?q#f", "https://maven.example.com"},
      {"https://maven.example.com:443/a", "https://maven.example.com"},
      {"https://maven.example.com:8443/a", "https://maven.example.com:8443"},
      {"http://maven.example.com:80/a", "http://maven.example.com"},
      {"http://maven.example.com:443/a", "http://maven.example.com:443"},
      {"https://user:pw@maven.example.com/a", "https://maven.example.com"},
      {"https://127.0.0.1:9/", "https://127.0.0.1:9"},
      {"file:///tmp/x", "null"},
      {"mailto:someone@example.com", "null"},
      {"not an address", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(source_failure_key(c.url), c.key) << c.url;
}

// Statuses without a text of their own fall into two groups: 501, 599 and even 65535 get the
// general server text, while 0, 302, 421 and 499 get the general request text.
TEST(HttpStatusMessage, Table) {
  struct Case {
    std::uint16_t status;
    const char* text;
  } cases[] = {
      {400, "请求格式不正确"}, {401, "身份验证失败，请检查登录状态或密钥"}, {403, "服务器拒绝访问"},
      {404, "无法找到资源，文件可能已迁移或该版本暂不可用"}, {408, "服务器响应超时"},
      {409, "资源状态冲突，请刷新后重试"}, {413, "请求超过服务器大小限制"}, {422, "资源内容或校验信息不正确"},
      {429, "请求过于频繁，请稍后重试"}, {500, "服务器内部出错"}, {502, "服务器网关异常"},
      {503, "服务器暂时不可用"}, {504, "服务器响应超时"}, {421, "资源请求失败"}, {0, "资源请求失败"},
      {302, "资源请求失败"}, {499, "资源请求失败"}, {501, "服务器处理请求失败"}, {599, "服务器处理请求失败"},
      {65535, "服务器处理请求失败"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http_status_message("ctx", c.status), fmt::format("ctx：{}（HTTP {}）", c.text, c.status)) << c.status;
  // Written out in full because the loop above builds its expected text from a pattern of its own.
  EXPECT_EQ(http_status_message("获取下载信息", 404),
            "获取下载信息：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）");
}

// A failure counts for 90 s, with the end excluded: at 89 s the source is still moved back, at 90
// s the given order returns.
TEST(SourceFailures, ExpiryBoundaryWithAnInjectedClock) {
  FixedClock clock;
  const std::vector<std::string> given = {"https://a.boundary.test/x", "https://b.boundary.test/y"};
  EXPECT_EQ(order_sources_by_failures(given, clock), given);
  // Recorded under another path than the one in the list: the key leaves the path out, so the
  // failure counts for the whole host.
  record_source_failure("https://a.boundary.test/other", "下载连接失败。", clock);
  const std::vector<std::string> swapped = {given[1], given[0]};
  for (int elapsed : {0, 1, 89}) {
    FixedClock later;
    later.at = clock.at + std::chrono::seconds(elapsed);
    EXPECT_EQ(order_sources_by_failures(given, later), swapped) << elapsed;
  }
  for (int elapsed : {90, 91, 1000}) {
    FixedClock later;
    later.at = clock.at + std::chrono::seconds(elapsed);
    EXPECT_EQ(order_sources_by_failures(given, later), given) << elapsed;
  }
}

// A 404, a 400 and a cancel do not count against a source, while a 500 and a broken transfer do.
// Both groups keep their given order, so the three uncounted sources come first as listed and
// kept500 stays ahead of kept-other.
TEST(SourceFailures, SkipRulesAndStableGroups) {
  FixedClock clock;
  // Only the finished message is passed, not the status number, so a change to the wording of
  // http_status_message can change which failures are skipped.
  record_source_failure("https://skip404.test/x", http_status_message("下载 a.jar", 404), clock);
  record_source_failure("https://skip400.test/x", http_status_message("下载 a.jar", 400), clock);
  record_source_failure("https://skipcancel.test/x", "已取消下载。", clock);
  record_source_failure("https://kept500.test/x", http_status_message("下载 a.jar", 500), clock);
  record_source_failure("https://kept-other.test/x", "下载中断，本次文件未完成。", clock);
  std::vector<std::string> given = {"https://kept500.test/1", "https://skip404.test/1", "https://kept-other.test/1",
                                    "https://skip400.test/1", "https://skipcancel.test/1"};
  EXPECT_EQ(order_sources_by_failures(given, clock),
            (std::vector<std::string>{"https://skip404.test/1", "https://skip400.test/1", "https://skipcancel.test/1",
                                      "https://kept500.test/1", "https://kept-other.test/1"}));
  EXPECT_TRUE(order_sources_by_failures({}, clock).empty());
  EXPECT_EQ(order_sources_by_failures({"https://kept500.test/1"}, clock),
            std::vector<std::string>{"https://kept500.test/1"});
}

// The failure belongs to port 8443 alone. The address with :443 and the one without a port share
// another key, so both move ahead in their given order.
TEST(SourceFailures, PortsMakeSeparateKeys) {
  FixedClock clock;
  record_source_failure("https://ports.test:8443/x", "下载连接失败。", clock);
  std::vector<std::string> given = {"https://ports.test:8443/a", "https://ports.test/a", "https://ports.test:443/b"};
  EXPECT_EQ(order_sources_by_failures(given, clock),
            (std::vector<std::string>{"https://ports.test/a", "https://ports.test:443/b", "https://ports.test:8443/a"}));
}

}  // namespace
}  // namespace quendari::net
