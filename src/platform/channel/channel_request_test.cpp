/*
 * Pins down what the header and URL checks accept and refuse by calling them directly, with no
 * socket or running channel. The host and origin tests run tables against one port, 4711; the
 * parsing tests compare single results, where std::nullopt means refused or absent input and
 * differs from an empty value. The tests share no state, so they can run in any order.
 */
#include "platform/channel/channel_request.hpp"

#include <gtest/gtest.h>

namespace quendari::platform {
namespace {

TEST(ChannelRequest, HostMustBeOurLoopbackNameAndPort) {
  struct Case {
    std::string_view host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:4711", true},  {"localhost:4711", true},     {"LOCALHOST:4711", true},
      {"127.0.0.1", false},      {"localhost", false},         {"127.0.0.1:4712", false},
      {"evil.example:4711", false}, {"127.0.0.1:4711.evil", false}, {"[::1]:4711", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(channel_host_allowed(c.host, 4711), c.allowed) << c.host;
}

// An empty value is refused, so callers must skip this check when no Origin header was sent.
TEST(ChannelRequest, OriginMustBeOurOwn) {
  struct Case {
    std::string_view origin;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:4711", true},  {"http://localhost:4711", true}, {"https://127.0.0.1:4711", false},
      {"http://127.0.0.1:80", false},   {"null", false},                 {"http://evil.example", false},
      {"http://127.0.0.1:4711/", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(channel_origin_allowed(c.origin, 4711), c.allowed) << c.origin;
}

TEST(ChannelRequest, PercentDecoding) {
  EXPECT_EQ(percent_decode("snapshot%20"), "snapshot ");
  EXPECT_EQ(percent_decode("a%2Fb%2fc"), "a/b/c");
  EXPECT_EQ(percent_decode("%E4%BD%A0"), "\xE4\xBD\xA0");
  EXPECT_EQ(percent_decode("plain"), "plain");
  EXPECT_EQ(percent_decode("bad%2"), std::nullopt);
  EXPECT_EQ(percent_decode("bad%"), std::nullopt);
  EXPECT_EQ(percent_decode("bad%zz"), std::nullopt);
  EXPECT_EQ(percent_decode("nul%00"), std::nullopt);
}

TEST(ChannelRequest, QueryValue) {
  EXPECT_EQ(query_value("token=abc", "token"), "abc");
  EXPECT_EQ(query_value("x=1&token=a%2Db&y", "token"), "a-b");
  EXPECT_EQ(query_value("tokens=abc", "token"), std::nullopt);
  EXPECT_EQ(query_value("", "token"), std::nullopt);
  // A key without '=' is present with an empty value, which is not the same as absent.
  EXPECT_EQ(query_value("token", "token"), "");
}

TEST(ChannelRequest, BearerToken) {
  EXPECT_EQ(bearer_token("Bearer abc"), "abc");
  EXPECT_EQ(bearer_token("bearer  abc "), "abc");
  EXPECT_EQ(bearer_token("Basic abc"), std::nullopt);
  // A scheme without credentials yields nothing rather than an empty token.
  EXPECT_EQ(bearer_token("Bearer "), std::nullopt);
  EXPECT_EQ(bearer_token("Bearerabc"), std::nullopt);
  EXPECT_EQ(bearer_token(""), std::nullopt);
}

TEST(ChannelRequest, SplitTarget) {
  auto t = split_target("/events?token=x");
  EXPECT_EQ(t.path, "/events");
  EXPECT_EQ(t.query, "token=x");
  auto u = split_target("/invoke/a");
  EXPECT_EQ(u.path, "/invoke/a");
  EXPECT_EQ(u.query, "");
}

}  // namespace
}  // namespace quendari::platform
