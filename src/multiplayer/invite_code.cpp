/*
 * Turns an invite record into a pasteable code and back. Writing puts all nine fields into JSON,
 * whatever the mode. Reading trims the text, bounds and decodes the payload, fills a record under
 * strict rules, then checks the values: version, lifetime and mode first, then the rules of that
 * mode. The order of the checks decides which message the user sees, so moving one changes the
 * result for a code with several faults.
 */
#include "multiplayer/invite_code.hpp"

#include <arpa/inet.h>

#include <array>
#include <bitset>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/unicode_trim.hpp"
#include "multiplayer/relay_url.hpp"
#include "state/strict_json_reader.hpp"

namespace quendari::multiplayer {
namespace {

constexpr std::string_view kPrefix = "TV1-";
// Counts the Base64 characters after the prefix; 2,048 of them decode to at most 1,536 bytes of
// JSON.
constexpr std::size_t kLongestPayload = 2048;
// This order is shared by read_field's cases and the array form, where position alone says which
// field a value belongs to.
constexpr std::array<std::string_view, 9> kKeys = {"v",    "mode", "endpoint", "room",   "token",
                                                  "host", "port", "expires",  "version"};

// Reads one value into the field whose position in kKeys is `index`. The numeric limits match the
// field widths, so the casts lose nothing: port 65,536 is an error, not 0.
void read_field(state::StrictJsonReader& reader, std::size_t index, Invite& out) {
  switch (index) {
    case 0: out.v = static_cast<std::uint8_t>(reader.read_unsigned(0xFF, "u8")); break;
    case 1: out.mode = reader.read_string(); break;
    case 2: out.endpoint = reader.read_string(); break;
    case 3: out.room = reader.read_string(); break;
    case 4: out.token = reader.read_string(); break;
    case 5: out.host = reader.read_string(); break;
    case 6: out.port = static_cast<std::uint16_t>(reader.read_unsigned(0xFFFF, "u16")); break;
    case 7: out.expires = reader.read_unsigned(UINT64_MAX, "u64"); break;
    default: out.version = reader.read_string(); break;
  }
}

// Exactly the nine keys, each once, or the nine values in field order.
std::optional<Invite> read_record(std::string_view json) {
  Invite out;
  try {
    state::StrictJsonReader reader(json);
    // Looks ahead in the text without moving the reader, only to choose between the array and
    // object forms. Blank text falls to the object branch.
    const auto start = json.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && json[start] == '[') {
      reader.begin_list("struct Invite");
      for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (!reader.next_element()) return std::nullopt;
        read_field(reader, i, out);
      }
      // The loop has taken nine values, so one more element means the list is too long; a short
      // list already ended inside the loop.
      if (reader.next_element()) return std::nullopt;
      reader.end_list();
    } else {
      reader.begin_object("struct Invite");
      std::bitset<9> seen;
      while (auto key = reader.next_key()) {
        std::size_t index = 0;
        while (index < kKeys.size() && kKeys[index] != *key) ++index;
        if (index == kKeys.size() || seen[index]) return std::nullopt;
        seen[index] = true;
        reader.read_colon();
        read_field(reader, index, out);
      }
      reader.end_object();
      // Every key is required even when the mode has no use for it, so a relay code without "host"
      // is malformed.
      if (!seen.all()) return std::nullopt;
    }
    // Applies to both forms and refuses text left after the JSON value.
    reader.finish();
  } catch (const state::JsonReadError&) {
    return std::nullopt;
  }
  return out;
}

// Sizes are in bytes. The checks only rule out unusable text; a name that does not resolve still
// passes.
bool is_usable_host(std::string_view host) {
  return !host.empty() && host.size() <= 253 && host.find_first_of("/\\@") == std::string_view::npos &&
         !contains_unicode_whitespace(host) && !contains_control_character(host);
}

bool is_hex_key(std::string_view token) {
  if (token.size() != 64) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Plain IP text: dotted decimal without leading zeros, or IPv6 without
// brackets, port or zone.
bool is_ip_text(const std::string& host) {
  // Sixteen bytes hold either address family; only inet_pton's verdict is used, not the parsed
  // address.
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

std::string encode_invite(const Invite& invite) {
  nlohmann::ordered_json record = {
      {"v", invite.v},         {"mode", invite.mode}, {"endpoint", invite.endpoint},
      {"room", invite.room},   {"token", invite.token}, {"host", invite.host},
      {"port", invite.port},   {"expires", invite.expires}, {"version", invite.version},
  };
  // Texts that are not UTF-8 cannot come from the launcher's own records;
  // replacing them keeps writing infallible.
  const auto json = record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return std::string(kPrefix) + base64url_encode_unpadded(json);
}

Result<Invite> parse_invite(std::string_view text, std::uint64_t now) {
  const auto code = trim_unicode_whitespace(text);
  // The prefix is matched after trimming and is case-sensitive, so "tv1-" is not an invite.
  if (!code.starts_with(kPrefix)) return fail(kNotAnInvite);
  const auto payload = code.substr(kPrefix.size());
  if (payload.size() > kLongestPayload) return fail(kInviteTooLong);
  const auto json = base64url_decode_unpadded(payload);
  if (!json) return fail(kInviteDamaged);
  auto invite = read_record(*json);
  if (!invite) return fail(kInviteMalformed);

  // The expiry is compared with `now` first, so the unsigned subtraction cannot wrap. At now =
  // 1,700,000,000 the last accepted expiry is 1,700,086,400.
  if (invite->v != 1 || invite->expires <= now || invite->expires - now > kInviteLongestLife ||
      (invite->mode != "relay" && invite->mode != "direct" && invite->mode != "p2p"))
    return fail(kInviteExpired);
  // The relay branch returns early, so host and port are not checked for it. Its token is judged
  // by length alone, unlike the p2p key, which must be hex.
  if (invite->mode == "relay") {
    if (auto endpoint = check_relay_url(invite->endpoint); !endpoint) return fail(endpoint.error());
    if (invite->room.size() > 80 || invite->token.size() != 64) return fail(kInviteCredentials);
    return *invite;
  }
  // Shared by direct and p2p, and placed before the key check, so a p2p code with port 0 reports a
  // bad address even if its key is wrong too.
  if (invite->port == 0 || !is_usable_host(invite->host)) return fail(kInviteAddress);
  if (invite->mode == "p2p" && (!is_hex_key(invite->token) || !is_ip_text(invite->host)))
    return fail(kInviteP2pCredentials);
  return *invite;
}

}  // namespace quendari::multiplayer
