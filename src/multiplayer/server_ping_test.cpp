// The server list ping against a real server of the npm protocol library, and
// against a scripted loopback server for every way an answer can go wrong.
#include "multiplayer/server_ping.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "launch/server_address.hpp"
#include "multiplayer/status_packet.hpp"
#include "multiplayer/status_report.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/peer_process.hpp"
#include "tests/fakes/scripted_tcp_server.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quendari::fakes::ScriptedTcpServer;
using quendari::fakes::TcpScript;

// Writes seven bits at a time, lowest first, with the high bit set while more follow. 262,145
// becomes 81 80 10 in hex. The loop tests at its end so that 0 still yields one byte.
std::string ping_varint(std::uint32_t value) {
  std::string out;
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (value);
  return out;
}

// A whole answer: length, packet id 0, JSON length, JSON text.
std::string status_answer(const std::string& json_text) {
  // For the text {} the body is 00 02 7B 7D in hex, and the answer puts its length, 04, in front.
  const std::string body = ping_varint(0) + ping_varint(static_cast<std::uint32_t>(json_text.size())) + json_text;
  return ping_varint(static_cast<std::uint32_t>(body.size())) + body;
}

// Adds a correct outer length to any body, so the ping reads the packet completely and the fault
// under test is met only when the body is decoded.
std::string framed(const std::string& body) { return ping_varint(static_cast<std::uint32_t>(body.size())) + body; }

// The port takes two bytes whatever its value, so port 1 gives the right size before the scripted
// server has a port.
std::size_t ping_request_size(const std::string& host) { return status_request(host, 1).size(); }

// Fills in the request size for the loopback host, so a case describes just the answer. The server
// is a local variable and stays up until the ping has returned.
Result<json> ping_scripted(TcpScript script, std::chrono::milliseconds limit = 5s) {
  script.read_first = ping_request_size("127.0.0.1");
  ScriptedTcpServer server(std::move(script));
  return ping_server("127.0.0.1:" + std::to_string(server.port()), limit);
}

TEST(ServerPing, RequestBytesForHostAPort25565) {
  // The leading 0B counts the 11 bytes up to the first 01 after the port; 63 DD is 25565, high
  // byte first. The final 01 00 is a second packet, the status request itself. The literal is
  // broken around "a" because a hex escape would take that letter as another digit, and the size
  // is given because the bytes include zeros.
  const std::string expected("\x0B\x00\xFF\xFF\xFF\xFF\x0F\x01" "a" "\x63\xDD\x01\x01\x00", 14);
  EXPECT_EQ(status_request("a", 25565), expected);
}

TEST(ServerPing, TheScriptedServerReceivesTheRequestForItsAddress) {
  ScriptedTcpServer server({.read_first = ping_request_size("127.0.0.1"), .reply = status_answer(R"({"description":"x"})")});
  ASSERT_TRUE(ping_server("127.0.0.1:" + std::to_string(server.port()), 5s));
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0], status_request("127.0.0.1", server.port()));
}

TEST(ServerPing, RealServerOfTheProtocolLibrary) {
  const auto peers = fakes::source_dir() / "tests" / "peers";
  ASSERT_TRUE(std::filesystem::exists(peers / "node_modules" / "minecraft-protocol"))
      << "the protocol library is installed by scripts/setup.sh";
  std::vector<std::string> sample;
  for (int i = 0; i < 3; ++i) sample.push_back("玩家" + std::to_string(i));
  // The first line mixes formatting codes with a space before one of them: the report must drop
  // the codes and keep the space.
  const json given = {{"motd", "§a§l欢迎来到 §r服务器\n§7第二行"},
                      {"maxPlayers", 12},
                      {"version", "1.20.1"},
                      {"sample", sample}};
  fakes::PeerProcess peer({"node", (peers / "status_server.js").string(), given.dump()});
  ASSERT_TRUE(peer.started());
  // The peer's first output line is JSON with the port it listens on. Its version and protocol
  // serve as expected values below, so the protocol number is not written down here.
  const auto line = peer.first_line(60s);
  ASSERT_FALSE(line.empty()) << "the peer did not start";
  const auto peer_said = json::parse(line);
  const std::string address = "127.0.0.1:" + std::to_string(peer_said["port"].get<int>());

  auto report = ping_server(address, 10s);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["address"], address);
  EXPECT_EQ((*report)["host"], "127.0.0.1");
  EXPECT_EQ((*report)["port"], peer_said["port"]);
  EXPECT_EQ((*report)["reachable"], true);
  EXPECT_EQ((*report)["title"], "欢迎来到 服务器");
  EXPECT_EQ((*report)["title_source"], "description_first_line");
  EXPECT_EQ((*report)["description"], "欢迎来到 服务器\n第二行");
  EXPECT_EQ((*report)["version"], peer_said["version"]);
  EXPECT_EQ((*report)["version"], "1.20.1");
  EXPECT_EQ((*report)["protocol"], peer_said["protocol"]);
  EXPECT_EQ((*report)["online_players"], 0);
  EXPECT_EQ((*report)["max_players"], 12);
  EXPECT_EQ((*report)["sample_players"], json(sample));
  // The latency differs from run to run, so just its type is checked.
  EXPECT_TRUE((*report)["status_latency_ms"].is_number_unsigned());
  EXPECT_EQ((*report)["note"], kStatusReportNote);
  // Compares the complete key list, so a key added to the report or removed from it must be
  // changed here too. A json object iterates in ascending key order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : report->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"address", "description", "host", "max_players", "note",
                                            "online_players", "port", "protocol", "reachable", "sample_players",
                                            "status_latency_ms", "title", "title_source", "version"}));
}

TEST(ServerPing, FaultsOfTheAnswer) {
  // A fifth length byte has room for four bits of a 32-bit value. 16 would set bit 32 and is
  // refused as a varint, while 15 still fits, giving 4,026,531,840, and fails the size limit
  // instead.
  const std::string five_byte_length("\x80\x80\x80\x80\x10", 5);
  struct Case {
    const char* name;
    TcpScript script;
    std::string error;
  };
  // The cases follow the order in which an answer is read: outer length, body, packet id, JSON
  // length, JSON text. Where the connection is held open, the error has to come from the length
  // bytes alone, as neither a body nor an end of stream arrives. In the short body 10 bytes are
  // announced and 3 sent; in the overlong JSON 30 are announced and 2 sent.
  const std::vector<Case> cases = {
      {"length 0", {.reply = ping_varint(0)}, kStatusPacketTooLarge},
      {"length 1", {.reply = ping_varint(1) + std::string(1, '\0')}, kStatusPacketTooLarge},
      {"length 262,145", {.reply = ping_varint(262'145), .hold_open = true}, kStatusPacketTooLarge},
      {"fifth length byte 16", {.reply = five_byte_length, .hold_open = true}, kStatusBadLengthVarint},
      {"fifth length byte 15", {.reply = std::string("\x80\x80\x80\x80\x0F", 5), .hold_open = true},
       kStatusPacketTooLarge},
      {"stream ends inside the length", {.reply = "\x80"}, kPingLengthIncomplete},
      {"no answer at all, closed", {}, kPingLengthIncomplete},
      {"body cut short", {.reply = ping_varint(10) + "abc"}, kPingBodyInterrupted},
      {"packet id 1", {.reply = framed(ping_varint(1) + ping_varint(2) + "{}")}, kStatusNotJavaProtocol},
      {"packet id of six bytes", {.reply = framed(std::string("\x80\x80\x80\x80\x80\x00", 6))},
       kStatusVarintTooLong},
      {"packet ends inside the JSON length", {.reply = framed(ping_varint(0) + "\x80")}, kStatusDataIncomplete},
      {"JSON length past the packet", {.reply = framed(ping_varint(0) + ping_varint(30) + "{}")},
       kStatusJsonIncomplete},
      {"invalid JSON", {.reply = status_answer("{\"description\":")}, kStatusInvalidJson},
      {"JSON nested past any real document",
       {.reply = status_answer(std::string(600, '[') + std::string(600, ']'))}, kStatusInvalidJson},
  };
  for (const auto& c : cases) {
    auto got = ping_scripted(c.script);
    // A success is turned into the word "report", so an answer that is wrongly accepted shows up
    // as a mismatch under the case's name.
    EXPECT_EQ(got ? std::string("report") : got.error(), c.error) << c.name;
  }
}

TEST(ServerPing, BytesAfterTheJsonInsideThePacketAreIgnored) {
  const std::string text = R"({"description":"后面还有"})";
  // The outer length includes the trailing word but the JSON length covers the text alone, so the
  // parser must stop at the inner length.
  auto got = ping_scripted({.reply = framed(ping_varint(0) + ping_varint(static_cast<std::uint32_t>(text.size())) +
                                            text + "trailing")});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["description"], "后面还有");
}

TEST(ServerPing, SilenceEndsAtTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  auto got = ping_scripted({.hold_open = true}, 400ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got ? "report" : got.error(), kPingTimedOut);
  // The lower bound, with 20 ms of slack, shows that the ping waited for its limit. The upper
  // bound is the helper's default limit, which a ping that ignored the 400 ms would reach.
  EXPECT_GE(took, 380ms);
  EXPECT_LT(took, 5s);
}

TEST(ServerPing, AddressesAndConnections) {
  // The brackets belong to the typed address: the report's address keeps them, while the reported
  // host and the host in the request are the bare ::1.
  ScriptedTcpServer v6({.read_first = ping_request_size("::1"), .reply = status_answer(R"({"description":"v6"})")},
                       true);
  auto report = ping_server("[::1]:" + std::to_string(v6.port()), 5s);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["host"], "::1");
  EXPECT_EQ((*report)["port"], v6.port());
  EXPECT_EQ((*report)["address"], "[::1]:" + std::to_string(v6.port()));
  ASSERT_EQ(v6.received().size(), 1u);
  EXPECT_EQ(v6.received()[0], status_request("::1", v6.port()));

  // A refused connection and a name without addresses end in the same message, the first from the
  // exchange and the second from an empty endpoint list.
  auto refused = ping_server("127.0.0.1:" + std::to_string(fakes::closed_loopback_port()), 5s);
  EXPECT_EQ(refused ? "report" : refused.error(), kPingConnectFailed);
  auto unresolvable = ping_server("no-such-host.invalid", 5s);
  EXPECT_EQ(unresolvable ? "report" : unresolvable.error(), kPingConnectFailed);
  // An empty address already fails in the address parser, before any lookup, and its message is
  // passed on unchanged.
  auto typed = ping_server("", 5s);
  EXPECT_EQ(typed ? "report" : typed.error(), launch::kServerAddressPrompt);
}

// What the report makes of status documents, each served by the scripted server.
TEST(ServerPing, ReportOfTheStatusDocument) {
  // Ten entries more than the report lists, so the cap of 20 shows.
  json thirty = json::array();
  for (int i = 0; i < 30; ++i) thirty.push_back({{"name", "p" + std::to_string(i)}});
  // Entries 3 and 5 have no string name but still use up places among the first 20. The result is
  // therefore 18 names ending at p19, not 20 names ending at p21.
  json gaps = thirty;
  gaps[3] = {{"name", 7}};
  gaps[5] = "plain";
  std::string long_name;
  // This character takes three bytes in UTF-8, so a cut to 80 characters keeps 240 of the 300
  // bytes; a cut by bytes would give a different name.
  for (int i = 0; i < 100; ++i) long_name += "名";
  json deep = "底";
  // Wraps the text in 20 arrays. The report stops at 16 levels, so it never reaches the text and
  // the description stays empty.
  for (int i = 0; i < 20; ++i) deep = json::array({deep});

  struct Case {
    const char* name;
    json document;
    const char* key;
    json expected;
  };
  // In these initializers a list made up entirely of pairs with a string first becomes an object,
  // and other lists become arrays; {1, "2"} is thus an array. In the case about codes, the sign
  // goes together with the whole character after it, even a three-byte one, and a sign at the very
  // end goes alone.
  const std::vector<Case> cases = {
      {"extra concatenated in order",
       {{"description", {{"text", "A"}, {"extra", {{{"text", "B"}}, "C", {{"translate", "D"}}, {{"text", ""}}}}}}},
       "description", "ABCD"},
      {"an empty text falls back to translate", {{"description", {{"text", ""}, {"translate", "译"}}}}, "description",
       "译"},
      {"codes removed by characters", {{"description", "§a你好§l世界§中x§"}}, "description", "你好世界x"},
      {"blank description", {{"description", " \n\t\r\n"}}, "title", kDefaultServerTitle},
      {"no description", json::object(), "title", kDefaultServerTitle},
      {"first line that is not blank, untrimmed", {{"description", "\n \r\n  标题 \r\n下一行"}}, "title", "  标题 "},
      {"nesting past 16 levels", {{"description", deep}}, "description", ""},
      {"online -1", {{"players", {{"online", -1}, {"max", 20}}}}, "online_players", nullptr},
      {"online 2.5", {{"players", {{"online", 2.5}}}}, "online_players", nullptr},
      {"max 20", {{"players", {{"online", -1}, {"max", 20}}}}, "max_players", 20},
      {"30 samples", {{"players", {{"sample", thirty}}}}, "sample_players",
       json(std::vector<std::string>{"p0",  "p1",  "p2",  "p3",  "p4",  "p5",  "p6",  "p7",  "p8",  "p9",
                                     "p10", "p11", "p12", "p13", "p14", "p15", "p16", "p17", "p18", "p19"})},
      {"entries without a string name still count", {{"players", {{"sample", gaps}}}}, "sample_players",
       json(std::vector<std::string>{"p0", "p1", "p2", "p4", "p6", "p7", "p8", "p9", "p10", "p11", "p12", "p13",
                                     "p14", "p15", "p16", "p17", "p18", "p19"})},
      {"a long name cut to 80 characters", {{"players", {{"sample", {{{"name", long_name}}}}}}}, "sample_players",
       json::array({std::string(long_name.substr(0, 80 * 3))})},
      {"an object version copied", {{"version", {{"name", {{"x", 1}}}, {"protocol", {1, "2"}}}}}, "version",
       {{"x", 1}}},
      {"an object version copied: protocol", {{"version", {{"name", {{"x", 1}}}, {"protocol", {1, "2"}}}}},
       "protocol", {1, "2"}},
      {"no version", {{"description", "x"}}, "version", nullptr},
      {"an answer that is not an object", json::array({1, 2}), "description", ""},
  };
  for (const auto& c : cases) {
    auto report = ping_scripted({.reply = status_answer(c.document.dump())});
    ASSERT_TRUE(report) << c.name << ": " << report.error();
    EXPECT_EQ((*report)[c.key], c.expected) << c.name;
    // The source is the same even where the title fell back to the default.
    EXPECT_EQ((*report)["title_source"], "description_first_line") << c.name;
  }
}

TEST(ServerPing, DescriptionPartsAreCutTo8192Characters) {
  std::string part;
  // The first part alone exceeds the limit of 8,192 characters, or 24,576 bytes here, so nothing
  // of the extra part may appear after it.
  for (int i = 0; i < 9000; ++i) part += "字";
  const json document = {{"description", {{"text", part}, {"extra", {"尾"}}}}};
  auto report = ping_scripted({.reply = status_answer(document.dump())});
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["description"], part.substr(0, 8192 * 3));
}

TEST(ServerPing, ThroughTheDispatcher) {
  quendari::fakes::CommandFixture f;
  // Set on the state before the first call, because the command takes its limit from there. It
  // also keeps the silent server's case short.
  f.state->timeouts.server_status = 300ms;
  ScriptedTcpServer server({.read_first = ping_request_size("127.0.0.1"),
                            .reply = status_answer(R"({"description":"命令"})")});
  auto report = f.call("minecraft_server_status", {{"address", "127.0.0.1:" + std::to_string(server.port())}});
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["title"], "命令");
  // Accepts the connection and never answers, so the call can end just by running out of time.
  ScriptedTcpServer silent({.hold_open = true});
  auto timed_out = f.call("minecraft_server_status", {{"address", "127.0.0.1:" + std::to_string(silent.port())}});
  EXPECT_EQ(timed_out ? "report" : timed_out.error(), kPingTimedOut) << "the limit comes from the timeouts";
}

}  // namespace
}  // namespace quendari::multiplayer
