#pragma once
// The enhanced-direct room code: "TVT1-" and the URL-safe Base64 (no padding)
// of the compact JSON {"v","room","expires","version"}, which names a room of
// the outside tool. It is not an invite code: parse_invite refuses it.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::multiplayer {

inline constexpr std::string_view kDirectCodePrefix = "TVT1-";
inline constexpr const char* kDirectCodeEncoding = "增强直连联机码编码无效。";
inline constexpr const char* kDirectCodeContent = "增强直连联机码内容无效。";
inline constexpr const char* kDirectCodeExpired = "增强直连联机码已过期或版本无效，请让房主重新创建。";

// A code may expire at most this far ahead (8 hours and five minutes' grace).
inline constexpr std::uint64_t kDirectCodeLongestLife = 29'100;
inline constexpr std::size_t kDirectRoomLongest = 80;

struct DirectInvite {
  std::string room;  // as check_room_code returned it
  std::uint64_t expires = 0;
  std::string version;
};

// The code for a tool room; the room code is checked first.
Result<std::string> encode_direct_invite(std::string_view room, std::string_view version, std::uint64_t expires);

// The code's room, checked: the payload after "TVT1-" must decode, hold exactly
// the four keys once each, name version 1, expire after `now` and at most
// kDirectCodeLongestLife later, and carry a room of 1 to 80 bytes that passes
// check_room_code.
Result<DirectInvite> read_direct_invite(std::string_view code, std::uint64_t now);

}  // namespace quendari::multiplayer
