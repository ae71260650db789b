/*
 * Recognises the outside tool's two code forms and reduces both to one checked room with an
 * expiry. Callers trim the text and use is_tool_code to choose this path.
 */
#include "multiplayer/join_code.hpp"

#include "multiplayer/direct_code.hpp"
#include "multiplayer/room_code.hpp"

namespace quendari::multiplayer {

bool is_tool_code(std::string_view trimmed) {
  if (trimmed.size() >= kDirectCodePrefix.size() && trimmed.starts_with(kDirectCodePrefix)) return true;
  return trimmed.size() >= 2 && (trimmed[0] == 'U' || trimmed[0] == 'u') && trimmed[1] == '/';
}

Result<ToolRoom> read_tool_code(std::string_view trimmed, std::uint64_t now) {
  // Bounds the input before any decoding.
  if (trimmed.size() > kToolCodeLongest) return fail(kToolCodeTooLong);
  if (trimmed.starts_with(kDirectCodePrefix)) {
    auto invite = read_direct_invite(trimmed, now);
    if (!invite) return fail(invite.error());
    return ToolRoom{std::move(invite->room), invite->expires, std::move(invite->version)};
  }
  auto room = check_room_code(trimmed);
  if (!room) return fail(room.error());
  // A bare room code carries no expiry or version, so the life is counted from now, and the empty
  // version makes join_tool skip its comparison.
  return ToolRoom{std::move(*room), now + kPastedRoomLife, std::nullopt};
}

}  // namespace quendari::multiplayer
