/*
 * Tests the invite codes and the relay address check through tables of inputs and expected
 * messages. Three valid records, one for each mode, serve as starting points. Cases that fit the
 * record type are changed and encoded normally, while those it cannot express, such as a port of
 * 65,536 or a repeated key, are built as raw JSON. A round-trip test then compares whole records
 * and fixes the exact bytes of one encoded form.
 */
#include "multiplayer/invite_code.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "multiplayer/relay_url.hpp"

namespace quendari::multiplayer {
namespace {

// A fixed clock handed to parse_invite, so the expiry cases can sit exactly on the limits without
// depending on the real time.
constexpr std::uint64_t kInviteNow = 1'700'000'000;
const std::string kHexKey(64, 'a');

// The token of 64 'z' characters is not hex on purpose: a relay token needs only the right length.
Invite relay_invite() {
  return Invite{1, "relay", "wss://relay.example/ws", "room-1", std::string(64, 'z'), "", 0, kInviteNow + 3600, "1.20.1"};
}
// Uses a literal address because a p2p host must be IP text; the direct record below may use a
// name.
Invite p2p_invite() { return Invite{1, "p2p", "", "", kHexKey, "203.0.113.7", 25565, kInviteNow + 3600, "1.20.1"}; }
Invite direct_invite() { return Invite{1, "direct", "", "", "", "play.example.com", 25565, kInviteNow + 3600, "1.21"}; }

// Lists the fields in the same order as encode_invite. The ordered type keeps that order, which
// the array case relies on when it copies only the values.
nlohmann::ordered_json as_json(const Invite& i) {
  return {{"v", i.v},         {"mode", i.mode}, {"endpoint", i.endpoint}, {"room", i.room},
          {"token", i.token}, {"host", i.host}, {"port", i.port},         {"expires", i.expires},
          {"version", i.version}};
}
// Encodes any text at all, so malformed JSON can get past the Base64 stage and reach the record
// reader.
std::string code_of_json(const std::string& json) { return "TV1-" + base64url_encode_unpadded(json); }

// The relay record with one member set to a raw JSON value.
std::string relay_with(const char* key, nlohmann::ordered_json value) {
  // Editing the JSON allows values that Invite cannot hold: 65,536 would become 0 in its 16-bit
  // port, and null has no place in a string.
  auto json = as_json(relay_invite());
  json[key] = std::move(value);
  return code_of_json(json.dump());
}

// The invite is taken by value, so each case changes its own copy and starts from a valid record.
template <class Change>
std::string changed(Invite invite, Change change) {
  change(invite);
  return encode_invite(invite);
}

TEST(InviteCode, ParseTable) {
  const std::string relay = encode_invite(relay_invite());
  // 2,048 Base64 characters carry 1,536 bytes: the record and trailing JSON white space.
  auto padded = [](std::size_t payload) {
    // The argument is the wanted number of characters after the prefix. JSON permits white space
    // after a value, so the padding keeps the record valid.
    auto json = as_json(relay_invite()).dump();
    // For 2,048 the target is 2048 / 4 * 3 = 1,536 bytes, which divides evenly by three and
    // encodes to exactly 2,048 characters.
    json.append(payload / 4 * 3 - json.size(), ' ');
    auto code = code_of_json(json);
    // For 2,049 the integer division also gives 1,536 bytes, and this adds the one character over.
    // The length is checked before decoding, so the result is "too long" and not "damaged".
    if (payload % 4) code += "A";
    return code;
  };
  // The repeated key is inserted as text just before the closing brace, because a JSON object in
  // memory would keep only one "room".
  auto duplicate = as_json(relay_invite()).dump();
  duplicate.insert(duplicate.size() - 1, R"(,"room":"again")");
  auto tenth = as_json(relay_invite());
  tenth["extra"] = 1;
  // A relay join does not use the host, so this shows that a missing key is refused whatever the
  // mode.
  auto no_host = as_json(relay_invite());
  no_host.erase("host");
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  const auto record = as_json(relay_invite());
  for (const auto& value : record) array.push_back(value);

  // `error` holds the full expected message, so a case fails if the code is refused for a
  // different reason.
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> error;  // none: accepted
  };
  // Limits are tested on both sides: room 80 and 81, host 253 and 254, expiry at 86,400 and 86,401
  // seconds. The last row breaks two p2p rules at once, port 0 and a host that is not an IP, to
  // fix which is reported first.
  const std::vector<Case> cases = {
      {"as written", relay, std::nullopt},
      {"spaces and a line break", "  " + relay + "\r\n", std::nullopt},
      {"ideographic space", "\u3000" + relay, std::nullopt},
      {"lower-case prefix", "tv1-" + relay.substr(4), kNotAnInvite},
      {"enhanced-direct form", "TVT1-" + base64_encode(R"({"v":1})"), kNotAnInvite},
      {"prefix alone", "TV1", kNotAnInvite},
      {"padding", relay + "=", kInviteDamaged},
      {"standard alphabet", "TV1-+/8", kInviteDamaged},
      {"2,048 bytes", padded(2048), std::nullopt},
      {"2,049 bytes", padded(2049), kInviteTooLong},
      {"not JSON", code_of_json("relay"), kInviteMalformed},
      {"text after the value", code_of_json(as_json(relay_invite()).dump() + "x"), kInviteMalformed},
      {"tenth key", code_of_json(tenth.dump()), kInviteMalformed},
      {"repeated key", code_of_json(duplicate), kInviteMalformed},
      {"missing host", code_of_json(no_host.dump()), kInviteMalformed},
      {"array form", code_of_json(array.dump()), std::nullopt},
      {"eight values", code_of_json(nlohmann::json::array({1, "relay"}).dump()), kInviteMalformed},
      {"port as text", relay_with("port", "0"), kInviteMalformed},
      {"port 65,536", relay_with("port", 65536), kInviteMalformed},
      {"v 256", relay_with("v", 256), kInviteMalformed},
      {"negative expiry", relay_with("expires", -1), kInviteMalformed},
      {"room null", relay_with("room", nullptr), kInviteMalformed},
      {"expires now", changed(relay_invite(), [](Invite& i) { i.expires = kInviteNow; }), kInviteExpired},
      {"expires in 24 hours", changed(relay_invite(), [](Invite& i) { i.expires = kInviteNow + 86'400; }), std::nullopt},
      {"expires a second later", changed(relay_invite(), [](Invite& i) { i.expires = kInviteNow + 86'401; }),
       kInviteExpired},
      {"v 2", changed(relay_invite(), [](Invite& i) { i.v = 2; }), kInviteExpired},
      {"mode Relay", changed(relay_invite(), [](Invite& i) { i.mode = "Relay"; }), kInviteExpired},
      {"remote ws endpoint", changed(relay_invite(), [](Invite& i) { i.endpoint = "ws://relay.example/ws"; }),
       kRelayUrlNotSecure},
      {"loopback ws endpoint", changed(relay_invite(), [](Invite& i) { i.endpoint = "ws://127.0.0.1:9/x"; }),
       std::nullopt},
      {"token 63", changed(relay_invite(), [](Invite& i) { i.token.pop_back(); }), kInviteCredentials},
      {"token 64 not hex", changed(relay_invite(), [](Invite& i) { i.token = std::string(64, '-'); }), std::nullopt},
      {"room 80", changed(relay_invite(), [](Invite& i) { i.room = std::string(80, 'r'); }), std::nullopt},
      {"room 81", changed(relay_invite(), [](Invite& i) { i.room = std::string(81, 'r'); }), kInviteCredentials},
      {"relay host ignored", changed(relay_invite(), [](Invite& i) { i.host = "a b"; }), std::nullopt},
      {"direct host name", encode_invite(direct_invite()), std::nullopt},
      {"direct port 0", changed(direct_invite(), [](Invite& i) { i.port = 0; }), kInviteAddress},
      {"direct empty host", changed(direct_invite(), [](Invite& i) { i.host = ""; }), kInviteAddress},
      {"host 253", changed(direct_invite(), [](Invite& i) { i.host = std::string(253, 'h'); }), std::nullopt},
      {"host 254", changed(direct_invite(), [](Invite& i) { i.host = std::string(254, 'h'); }), kInviteAddress},
      {"host with space", changed(direct_invite(), [](Invite& i) { i.host = "a b"; }), kInviteAddress},
      {"host with no-break space", changed(direct_invite(), [](Invite& i) { i.host = "a\u00a0b"; }), kInviteAddress},
      {"host with slash", changed(direct_invite(), [](Invite& i) { i.host = "a/b"; }), kInviteAddress},
      {"host with backslash", changed(direct_invite(), [](Invite& i) { i.host = "a\\b"; }), kInviteAddress},
      {"host with at", changed(direct_invite(), [](Invite& i) { i.host = "u@a"; }), kInviteAddress},
      {"host with control", changed(direct_invite(), [](Invite& i) { i.host = "a\u0085"; }), kInviteAddress},
      {"p2p IPv4", encode_invite(p2p_invite()), std::nullopt},
      {"p2p IPv6", changed(p2p_invite(), [](Invite& i) { i.host = "2001:db8::1"; }), std::nullopt},
      {"p2p IPv6 with IPv4 tail", changed(p2p_invite(), [](Invite& i) { i.host = "::ffff:1.2.3.4"; }), std::nullopt},
      {"p2p upper-case key", changed(p2p_invite(), [](Invite& i) { i.token = std::string(64, 'F'); }), std::nullopt},
      {"p2p host name", changed(p2p_invite(), [](Invite& i) { i.host = "play.example.com"; }), kInviteP2pCredentials},
      {"p2p bracketed IPv6", changed(p2p_invite(), [](Invite& i) { i.host = "[::1]"; }), kInviteP2pCredentials},
      {"p2p leading zero", changed(p2p_invite(), [](Invite& i) { i.host = "01.2.3.4"; }), kInviteP2pCredentials},
      {"p2p zone", changed(p2p_invite(), [](Invite& i) { i.host = "fe80::1%eth0"; }), kInviteP2pCredentials},
      {"p2p key not hex", changed(p2p_invite(), [](Invite& i) { i.token[5] = 'g'; }), kInviteP2pCredentials},
      {"p2p key 63", changed(p2p_invite(), [](Invite& i) { i.token.pop_back(); }), kInviteP2pCredentials},
      {"p2p port 0 first", changed(p2p_invite(), [](Invite& i) { i.port = 0; i.host = "x"; }), kInviteAddress},
  };
  for (const auto& c : cases) {
    auto got = parse_invite(c.text, kInviteNow);
    if (c.error) {
      // A code accepted by mistake compares as "accepted", so the failure shows what happened and
      // error() is not called on a success.
      EXPECT_EQ(got ? std::string("accepted") : got.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(got.has_value()) << c.name << ": " << (got ? "" : got.error());
    }
  }
}

TEST(InviteCode, RoundTripGivesAnEqualRecord) {
  for (auto invite : {relay_invite(), p2p_invite(), direct_invite()}) {
    // The quotes need escaping in JSON and the Chinese characters take several bytes each, so the
    // round trip covers more than plain ASCII.
    invite.version = "1.20.1 \"预览\"";
    const auto code = encode_invite(invite);
    EXPECT_TRUE(code.starts_with("TV1-"));
    // Padding must be absent because parse_invite refuses a code that has it.
    EXPECT_EQ(code.find('='), std::string::npos);
    auto back = parse_invite(code, kInviteNow);
    // ASSERT ends the test here, since the next line dereferences the result.
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, invite);
  }
  // Keys in field order, compact.
  auto json = base64url_decode_unpadded(encode_invite(direct_invite()).substr(4));
  ASSERT_TRUE(json);
  // A round trip would still pass if the writer changed its key order or spacing, so the text
  // itself is compared. The expiry is kInviteNow + 3,600.
  EXPECT_EQ(*json, R"({"v":1,"mode":"direct","endpoint":"","room":"","token":"","host":"play.example.com",)"
                   R"("port":25565,"expires":1700003600,"version":"1.21"})");
}

// Separates two kinds of refusal: an address that does not start in a permitted way is "not
// secure", and one that does but has a bad part or length is "malformed".
TEST(RelayUrl, CheckTable) {
  // This start is 20 characters long, so the last two rows add 492 and 493 letters to reach 512,
  // which passes, and 513, which does not.
  const std::string host = "wss://relay.example/";
  struct Case {
    std::string url;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"wss://relay.example/ws", std::nullopt},
      {"wss://", kRelayUrlNotSecure},
      {"wss://x", std::nullopt},
      {"ws://127.0.0.1:", std::nullopt},
      {"ws://localhost:8080/r", std::nullopt},
      {"ws://127.0.0.1/r", kRelayUrlNotSecure},
      {"ws://relay.example/ws", kRelayUrlNotSecure},
      {"WSS://relay.example/ws", kRelayUrlNotSecure},
      {"https://relay.example/ws", kRelayUrlNotSecure},
      {"wss://relay.example/ws?room=1", kRelayUrlMalformed},
      {"wss://relay.example/ws#x", kRelayUrlMalformed},
      {"wss://user@relay.example/", kRelayUrlMalformed},
      {"wss://relay.example/a b", kRelayUrlMalformed},
      {"wss://relay.example/\n", kRelayUrlMalformed},
      {host + std::string(512 - host.size(), 'a'), std::nullopt},
      {host + std::string(513 - host.size(), 'a'), kRelayUrlMalformed},
  };
  for (const auto& c : cases) {
    auto got = check_relay_url(c.url);
    if (c.error) {
      EXPECT_EQ(got.has_value() ? std::string("accepted") : got.error(), *c.error) << c.url;
    } else {
      // On success the returned address must equal the input, so the check may not rewrite it. On
      // failure the error text appears in the comparison.
      EXPECT_EQ(got.has_value() ? *got : got.error(), c.url);
    }
  }
}

}  // namespace
}  // namespace quendari::multiplayer
