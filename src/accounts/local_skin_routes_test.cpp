#include "accounts/local_skin_routes.hpp"

#include <gtest/gtest.h>

namespace quendari::accounts {
namespace {

TEST(LocalSkinRequestTarget, SecondWordOfTheFirstLineWithoutQuery) {
  struct Case {
    std::string request;
    std::string target;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "/"},
      {"GET /a?b=c HTTP/1.1\r\n", "/a"},
      {"POST   /api/profiles/minecraft\tHTTP/1.1\r\n", "/api/profiles/minecraft"},
      {"GET /only-line-no-version\r\n", "/only-line-no-version"},
      {"GET\r\n/second-line HTTP/1.1\r\n", ""},
      {"", ""},
      {"GET /caf\xC3\xA9 HTTP/1.1\r\n", "/caf\xC3\xA9"},
      {"GET /bad\xFF HTTP/1.1\r\n", "/bad\xEF\xBF\xBD"},  // invalid bytes become U+FFFD
      {"GET ?q HTTP/1.1\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(local_skin_request_target(c.request), c.target) << c.request;
}

TEST(LocalSkinRoutes, ExactTargetsElseEmpty) {
  LocalSkinRoutes routes;
  routes.by_target.emplace("/", make_local_skin_reply(200, "application/json", std::make_shared<const std::string>("{}")));
  EXPECT_EQ(*routes.route("GET /?x HTTP/1.1\r\n").body, "{}");
  EXPECT_EQ(routes.route("GET //x HTTP/1.1\r\n").head,
            "HTTP/1.1 204 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n"
            "X-Content-Type-Options: nosniff\r\n\r\n");
  EXPECT_TRUE(routes.route("GET /%2F HTTP/1.1\r\n").body->empty());  // nothing is decoded
}

}  // namespace
}  // namespace quendari::accounts
