// Reading the start request strictly: defaults, every refusal with the
// reader's text, and the widths of its numbers.
#include "multiplayer/start_request.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/command_body.hpp"
#include "tests/fakes/commands/command_call.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::json;

// Holds all eleven keys, with null for the two that accept it. p2p_method is "upnp" rather than
// the default, so a test can tell a value that was read from one that was never set.
json full_start_request() {
  return json{{"instance", "i1"}, {"mode", "world"},     {"network", "p2p"},         {"world", nullptr},
              {"port", 25565},    {"max_players", 8},    {"memory_mb", 0},           {"address", nullptr},
              {"accept_eula", false}, {"offline_identity", true}, {"p2p_method", "upnp"}};
}

TEST(StartRequest, ReadsEveryField) {
  auto request = read_start_request(full_start_request());
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->instance, "i1");
  EXPECT_EQ(request->mode, "world");
  EXPECT_EQ(request->network, "p2p");
  EXPECT_FALSE(request->world);
  EXPECT_EQ(request->port, 25565);
  EXPECT_EQ(request->max_players, 8);
  EXPECT_FALSE(request->address);
  EXPECT_TRUE(request->offline_identity);
  EXPECT_EQ(request->p2p_method, "upnp");

  // The same request with keys missing instead of null: p2p_method falls back to "auto", and world
  // ends up empty just as it did with null.
  auto lean = full_start_request();
  lean.erase("p2p_method");
  lean.erase("world");
  lean["address"] = "2001:db8::5";
  request = read_start_request(lean);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->p2p_method, "auto");
  EXPECT_FALSE(request->world);
  EXPECT_EQ(request->address, "2001:db8::5");
}

// Reading checks widths only. A max_players of 0 or 255 is accepted here although the start
// command refuses both, since its limit of 1 to 20 is applied later.
TEST(StartRequest, EdgesOfTheNumbersRead) {
  for (auto [key, value] : std::vector<std::pair<std::string, json>>{
           {"port", 0}, {"port", 65535}, {"max_players", 0}, {"max_players", 255}, {"memory_mb", 4294967295u}}) {
    auto request = full_start_request();
    request[key] = value;
    EXPECT_TRUE(read_start_request(request)) << key << " " << value;
  }
}

// Each case changes or removes one key of the full request. p2p_method set to null is among them:
// the key may be left out, but when present it must be a string.
TEST(StartRequest, Refusals) {
  struct Case {
    const char* key;
    json value;  // null with `remove` set: the key is left out
    bool remove;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"p2p_method", nullptr, false, "invalid type: null, expected a string at line 1 column "},
      {"extra", true, false, "unknown field `extra`, expected one of `instance`, `mode`, `network`, `world`, `port`, "
                             "`max_players`, `memory_mb`, `address`, `accept_eula`, `offline_identity`, `p2p_method`"},
      {"port", 65536, false, "invalid value: integer `65536`, expected u16"},
      {"port", -1, false, "invalid value: integer `-1`, expected u16"},
      {"max_players", 256, false, "invalid value: integer `256`, expected u8"},
      {"accept_eula", "true", false, "invalid type: string \"true\", expected a boolean"},
      {"port", 1.5, false, "invalid type: floating point `1.5`, expected u16"},
      {"mode", nullptr, true, "missing field `mode`"},
      {"instance", 3, false, "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    auto request = full_start_request();
    // Removing a key and setting it to null are different faults: the first gives "missing field",
    // the second a type error, so the case says which is meant.
    if (c.remove) request.erase(c.key);
    else request[c.key] = c.value;
    auto read = read_start_request(request);
    ASSERT_FALSE(read) << c.key;
    // Only the start of the text is compared, because the column depends on how long the dumped
    // request is. The next check makes sure that a position is there at all.
    EXPECT_TRUE(read.error().starts_with(c.message)) << read.error();
    EXPECT_NE(read.error().find(" at line 1 column "), std::string::npos) << read.error();
  }
  // An array is turned away at its opening, before any key is looked for, so the message names the
  // struct and not a field.
  auto not_an_object = read_start_request(json::array());
  ASSERT_FALSE(not_an_object);
  EXPECT_TRUE(not_an_object.error().starts_with("invalid type: sequence, expected struct StartRequest"))
      << not_an_object.error();
}

// Covers each of the six forbidden characters once, and one address of each kind that has to pass:
// IPv6, domain name and IPv4.
TEST(StartRequest, ForbiddenAddressCharacters) {
  for (const char* text : {"a@b", "a/b", "a\\b", "a b", "a\rb", "a\nb"}) EXPECT_TRUE(has_forbidden_address_character(text));
  for (const char* text : {"2001:db8::5", "play.example.org", "203.0.113.7"})
    EXPECT_FALSE(has_forbidden_address_character(text));
}

// The body lacks most required keys too, but the repeated `mode` is the fault reported. The text
// is compared whole, and unlike the refusals above it carries no position.
TEST(StartRequest, KeyRepeatedInTheBodyIsRefusedByTheDispatcher) {
  quendari::fakes::CommandFixture f;
  auto body = platform::parse_command_body(R"({"request":{"instance":"i1","mode":"world","mode":"server"}})");
  ASSERT_TRUE(body) << body.error();
  auto answer = f.call("multiplayer_start", *body);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "invalid args `request` for command `multiplayer_start`: duplicate field `mode`");
}

}  // namespace
}  // namespace quendari::multiplayer
