#pragma once
// What a pasted code names for a join: an invite ("TV1-", read by
// parse_invite) or a room of the outside tool ("TVT1-" or the tool's own "U/").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kToolCodeTooLong = "增强直连联机码过长。";
inline constexpr std::size_t kToolCodeLongest = 2048;
// A pasted "U/" code is given a room's usual life.
inline constexpr std::uint64_t kPastedRoomLife = 28'800;

// Whether the trimmed code is one of the outside tool's: "TVT1-" and more, or
// "U/" in either case.
bool is_tool_code(std::string_view trimmed);

struct ToolRoom {
  std::string room;  // as check_room_code returned it
  std::uint64_t expires = 0;
  std::optional<std::string> version;  // the host's, when the code says it
};

// The tool room a trimmed tool code names, checked.
Result<ToolRoom> read_tool_code(std::string_view trimmed, std::uint64_t now);

}  // namespace quendari::multiplayer
