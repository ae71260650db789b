#pragma once
// The outside tool's room codes: "U/" and four groups of four base-34 digits
// (0-9, A-Z without I and O) whose value, read last digit first, is divisible
// by 7.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kRoomCodeShape = "陶瓦房间码格式无效，请完整复制 U/ 开头的房间码。";
inline constexpr const char* kRoomCodeSeparators = "陶瓦房间码格式无效。";
inline constexpr const char* kRoomCodeCharacters = "陶瓦房间码包含无效字符。";
inline constexpr const char* kRoomCodeChecksum = "陶瓦房间码校验失败，请重新复制。";

// The normalised code (trimmed, upper case, I read as 1 and O as 0) or why it is refused.
Result<std::string> check_room_code(std::string_view text);

}  // namespace quendari::multiplayer
