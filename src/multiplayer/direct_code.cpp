/*
 * Builds and reads the text codes for rooms of the outside tool. Writing checks the room first,
 * then wraps four values as JSON in Base64 behind the prefix. Reading goes the other way in
 * stages, prefix, decoding, strict key check, time limits and room check, and the first stage that
 * fails picks the message.
 */
#include "multiplayer/direct_code.hpp"

#include <array>
#include <bitset>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "multiplayer/room_code.hpp"
#include "state/strict_json_reader.hpp"

namespace quendari::multiplayer {
namespace {

// The position of a key here is its case in read_payload's switch and its bit in `seen`, so all
// three must change together.
constexpr std::array<std::string_view, 4> kDirectCodeKeys = {"v", "room", "expires", "version"};

struct Payload {
  std::uint8_t v = 0;
  std::string room;
  std::uint64_t expires = 0;
  std::string version;
};

// Both a broken rule and a JsonReadError end as nullopt, so the caller has one content error to
// report.
std::optional<Payload> read_payload(std::string_view json) {
  Payload out;
  try {
    state::StrictJsonReader reader(json);
    reader.begin_object("struct DirectInvite");
    std::bitset<4> seen;
    while (auto key = reader.next_key()) {
      std::size_t index = 0;
      while (index < kDirectCodeKeys.size() && kDirectCodeKeys[index] != *key) ++index;
      // A second "room" finds seen[1] already set and is refused, rather than replacing the first
      // value.
      if (index == kDirectCodeKeys.size() || seen[index]) return std::nullopt;
      seen[index] = true;
      reader.read_colon();
      switch (index) {
        // The limit of 0xFF is applied before the cast, so 257 is an error and cannot wrap round
        // to version 1.
        case 0: out.v = static_cast<std::uint8_t>(reader.read_unsigned(0xFF, "u8")); break;
        case 1: out.room = reader.read_string(); break;
        case 2: out.expires = reader.read_unsigned(UINT64_MAX, "u64"); break;
        default: out.version = reader.read_string(); break;
      }
    }
    reader.end_object();
    reader.finish();
    if (!seen.all()) return std::nullopt;
  } catch (const state::JsonReadError&) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

Result<std::string> encode_direct_invite(std::string_view room, std::string_view version, std::uint64_t expires) {
  auto checked = check_room_code(room);
  if (!checked) return fail(checked.error());
  const nlohmann::ordered_json payload = {
      {"v", 1}, {"room", *checked}, {"expires", expires}, {"version", std::string(version)}};
  // Without the replace handler, dump would throw on a version that is not valid UTF-8.
  const auto json = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return std::string(kDirectCodePrefix) + base64url_encode_unpadded(json);
}

Result<DirectInvite> read_direct_invite(std::string_view code, std::uint64_t now) {
  if (!code.starts_with(kDirectCodePrefix)) return fail(kDirectCodeEncoding);
  const auto json = base64url_decode_unpadded(code.substr(kDirectCodePrefix.size()));
  if (!json) return fail(kDirectCodeEncoding);
  auto payload = read_payload(*json);
  if (!payload) return fail(kDirectCodeContent);
  // `expires <= now` must be tested before the subtraction, which would wrap for unsigned values.
  // With now = 1,000, an expiry of 30,100 passes and 30,101 fails.
  if (payload->v != 1 || payload->expires <= now || payload->expires - now > kDirectCodeLongestLife ||
      payload->room.empty() || payload->room.size() > kDirectRoomLongest)
    return fail(kDirectCodeExpired);
  auto room = check_room_code(payload->room);
  if (!room) return fail(room.error());
  return DirectInvite{*room, payload->expires, payload->version};
}

}  // namespace quendari::multiplayer
