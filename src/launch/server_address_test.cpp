/*
 * Runs parse_server_address over a table of inputs, each with the expected host and port or the
 * exact refusal text, and then probes its length limits. The text tells where an input was
 * stopped: the prompt comes from the first check of the whole input, the other messages from
 * reading its host and port.
 */
#include "launch/server_address.hpp"

#include <gtest/gtest.h>

namespace quendari::launch {
namespace {

TEST(ParseServerAddress, Table) {
  struct Case {
    const char* text;
    const char* host;  // null: refused with `error`
    std::uint16_t port;
    const char* error;
  };
  // The table keeps pointers from prompt.c_str(), so this string must outlive it and stay
  // unchanged.
  const std::string prompt = kServerAddressPrompt;
  // An IP literal comes back in canonical form, so 0:0:0:0:0:0:0:1 becomes ::1, while a host name
  // keeps its case. "host:" has an empty port and takes the default. 65536 is refused while its
  // digits are read; 0 is a readable number and fails a later check with its own message.
  const Case cases[] = {
      {"play.example.net", "play.example.net", 25565, nullptr},
      {"  play.example.net:25570 \u3000", "play.example.net", 25570, nullptr},
      {"::1", "::1", 25565, nullptr},
      {"0:0:0:0:0:0:0:1", "::1", 25565, nullptr},
      {"[::1]:25566", "::1", 25566, nullptr},
      {"[::1]", "::1", 25565, nullptr},
      {"127.0.0.1", "127.0.0.1", 25565, nullptr},
      {"10.0.0.2:25570", "10.0.0.2", 25570, nullptr},
      {"host:", "host", 25565, nullptr},
      {"Play.Example.NET", "Play.Example.NET", 25565, nullptr},
      {"我的服务器.cn:25566", "%E6%88%91%E7%9A%84%E6%9C%8D%E5%8A%A1%E5%99%A8.cn", 25566, nullptr},
      {"host:65535", "host", 65535, nullptr},
      {"host:0", nullptr, 0, "服务器端口须在 1–65535 之间。"},
      {"host:70000", nullptr, 0, "服务器地址格式不正确"},
      {"host:65536", nullptr, 0, "服务器地址格式不正确"},
      {"host:abc", nullptr, 0, "服务器地址格式不正确"},
      {"host:1:2", nullptr, 0, "服务器地址格式不正确"},
      {"[zz]:1", nullptr, 0, "服务器地址格式不正确"},
      {"[::1", nullptr, 0, "服务器地址格式不正确"},
      {"[::1]x", nullptr, 0, "服务器地址格式不正确"},
      {":25565", nullptr, 0, "服务器地址格式不正确"},
      {"a|b", nullptr, 0, "服务器地址格式不正确"},
      {"a@b", nullptr, 0, prompt.c_str()},
      {"a/b", nullptr, 0, prompt.c_str()},
      {"a?b", nullptr, 0, prompt.c_str()},
      {"a#b", nullptr, 0, prompt.c_str()},
      {"a\\b", nullptr, 0, prompt.c_str()},
      {"a b", nullptr, 0, prompt.c_str()},
      {"a\tb", nullptr, 0, prompt.c_str()},
      {"a\u0085b", nullptr, 0, prompt.c_str()},
      {"", nullptr, 0, prompt.c_str()},
      {"   ", nullptr, 0, prompt.c_str()},
  };
  for (const auto& c : cases) {
    auto got = parse_server_address(c.text);
    if (c.host) {
      // A wrong outcome ends the test here, because the lines below may read the host only from a
      // success.
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(got->host, c.host) << c.text;
      EXPECT_EQ(got->port, c.port) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text << " gave " << got->host;
      EXPECT_EQ(got.error(), c.error) << c.text;
    }
  }
}

TEST(ParseServerAddress, LengthLimits) {
  // 253 is the longest host accepted. 254 passes the first check, which allows 300 bytes, and
  // fails the host limit; 301 fails the first check and so gets the prompt.
  EXPECT_TRUE(parse_server_address(std::string(253, 'a')));
  EXPECT_EQ(parse_server_address(std::string(254, 'a')).error(), "服务器主机名无效");
  EXPECT_EQ(parse_server_address(std::string(301, 'a')).error(), kServerAddressPrompt);
}

}  // namespace
}  // namespace quendari::launch
