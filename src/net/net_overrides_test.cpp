/*
 * Checks how connect_to_target matches entries, keeps the asked host or port for empty target
 * fields, and passes over unusable entries.
 */
#include "net/net_overrides.hpp"

#include <gtest/gtest.h>

namespace quendari::net {
namespace {

TEST(ConnectTo, FirstMatchingEntryPicksTheTarget) {
  // Order matters: the catch-all comes last because it would hide whatever followed it. For
  // relay.example, port 443 takes the second entry and 8443 falls to the third.
  const std::vector<std::string> entries = {
      "bad-entry",
      "relay.example:443:127.0.0.1:9001",
      "relay.example::127.0.0.1:9002",
      ":80:[::1]:",
      "other.example:443::8443",
      "::127.0.0.1:1",
  };
  struct Case {
    std::string host;
    std::uint16_t port;
    std::optional<ConnectTarget> target;
  };
  const std::vector<Case> cases = {
      {"relay.example", 443, ConnectTarget{"127.0.0.1", 9001}},
      {"relay.example", 8443, ConnectTarget{"127.0.0.1", 9002}},
      {"any.example", 80, ConnectTarget{"::1", 80}},
      {"other.example", 443, ConnectTarget{"other.example", 8443}},
      {"else.example", 1234, ConnectTarget{"127.0.0.1", 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(connect_to_target(entries, c.host, c.port), c.target) << c.host;
  EXPECT_EQ(connect_to_target({"a:1:b:2"}, "x", 1), std::nullopt);
  // 99999 passes the length check but exceeds 65535, so the only matching entry is dropped.
  EXPECT_EQ(connect_to_target({"a:1:b:99999"}, "a", 1), std::nullopt);
  EXPECT_EQ(connect_to_target({"[::1]:1:b:2"}, "::1", 1), (ConnectTarget{"b", 2}));
}

}  // namespace
}  // namespace quendari::net
