/*
 * Runs normalize_api_url over a table of addresses and compares either the normalised text or the
 * exact error message. The rows cover the scheme, suffix stripping, user information, query and
 * fragment, ports, hosts and white space. They fix the present behaviour in odd cases too, so a
 * change of parser or of stripping order shows up here.
 */
#include "assistant/ai_url.hpp"

#include <gtest/gtest.h>

namespace quendari::assistant {
namespace {

// These repeat the user-visible messages literally, so rewording one in the implementation fails
// the table.
constexpr const char* not_https = "API 地址必须使用 HTTPS。";
constexpr const char* malformed = "API 地址格式不正确";
constexpr const char* extras = "请输入不含密码、查询参数的 HTTPS API 地址。";

TEST(NormalizeApiUrl, Table) {
  struct Case {
    std::string in;
    std::string out;  // the normalised text, or the error
    bool ok;
  };
  const Case cases[] = {
      // scheme rules
      {"https://api.example.com", "https://api.example.com", true},
      {"api.example.com", "https://api.example.com", true},
      {"http://api.example.com", not_https, false},
      {"HTTPS://api.example.com", not_https, false},
      {"ftp://api.example.com", not_https, false},
      {"api.example.com/x://y", not_https, false},
      {"https:/api.example.com", "https://https:/api.example.com", true},  // host "https", empty port
      // "/" and "/v1" stripping
      {"https://api.example.com/", "https://api.example.com", true},
      {"https://api.example.com/v1", "https://api.example.com", true},
      {"https://api.example.com/v1/", "https://api.example.com", true},
      {"https://api.example.com/v1/v1", "https://api.example.com", true},
      {"https://api.example.com/V1", "https://api.example.com/V1", true},
      {"https://api.example.com//v1", "https://api.example.com/", true},
      {"https://api.example.com/openai/v1///", "https://api.example.com/openai", true},
      {"https://API.Example.com/Path", "https://API.Example.com/Path", true},
      // user information
      {"https://user@api.example.com", extras, false},
      {"https://user:pw@api.example.com", extras, false},
      {"https://:pw@api.example.com", extras, false},
      {"user:pw@api.example.com", extras, false},
      {"https://@api.example.com", "https://@api.example.com", true},  // empty user name, no password
      // query and fragment, also when empty
      {"https://api.example.com/v1?x=1", extras, false},
      {"https://api.example.com?", extras, false},
      {"https://api.example.com/#top", extras, false},
      {"https://api.example.com#", extras, false},
      // ports
      {"https://api.example.com:8443/v1", "https://api.example.com:8443", true},
      {"api.example.com:443", "https://api.example.com:443", true},
      {"https://api.example.com:65535", "https://api.example.com:65535", true},
      {"https://api.example.com:65536", malformed, false},
      {"https://api.example.com:8x", malformed, false},
      {"https://api.example.com:", "https://api.example.com:", true},
      // hosts
      {"", malformed, false},
      {"https://", malformed, false},
      {"https://exa mple.com", malformed, false},
      {"https://a<b.com", malformed, false},
      {"https://[::1]:8080/v1", "https://[::1]:8080", true},
      {"https://[::1", malformed, false},
      {"https://[nope]", malformed, false},
      {"https://127.0.0.1/v1", "https://127.0.0.1", true},
      {"https://1.2.3.256", malformed, false},
      {"https://0x7f.1", "https://0x7f.1", true},
      {"https://例子.测试/v1", "https://例子.测试", true},
      {"https://ex%41mple.com", "https://ex%41mple.com", true},
      {"https://a..b", "https://a..b", true},
      // white space is not trimmed from the result, but the parser ignores it at the ends
      {"https://api.example.com/v1 ", "https://api.example.com/v1 ", true},
      {" https://api.example.com", not_https, false},
      {"https://api.example.com\t/v1", "https://api.example.com\t", true},
  };
  for (const auto& c : cases) {
    auto got = normalize_api_url(c.in);
    if (c.ok) {
      // ASSERT leaves the test at the first row with the wrong kind of result, because the line
      // after it would read a value that is not there. The message reads error() only when the
      // assertion has failed.
      ASSERT_TRUE(got.has_value()) << c.in << " -> " << got.error();
      EXPECT_EQ(*got, c.out) << c.in;
    } else {
      ASSERT_FALSE(got.has_value()) << c.in << " -> " << *got;
      // A mismatch in the text is only an EXPECT, so the remaining rows still run.
      EXPECT_EQ(got.error(), c.out) << c.in;
    }
  }
}

}  // namespace
}  // namespace quendari::assistant
