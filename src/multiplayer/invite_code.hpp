#pragma once
// The text form of an invite: "TV1-" and the record's compact JSON in URL-safe
// Base64 without padding. A p2p code holds the room's secret: never log it.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "multiplayer/invite.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kNotAnInvite = "这不是 Tolvaren 联机码";
inline constexpr const char* kInviteTooLong = "联机码过长";
inline constexpr const char* kInviteDamaged = "联机码损坏";
inline constexpr const char* kInviteMalformed = "联机码格式不正确";
inline constexpr const char* kInviteExpired = "联机码已过期或版本不受支持";
inline constexpr const char* kInviteCredentials = "联机码凭据无效";
inline constexpr const char* kInviteAddress = "联机地址无效";
inline constexpr const char* kInviteP2pCredentials = "点对点联机码凭据或地址无效";

// Codes may expire at most this far ahead.
inline constexpr std::uint64_t kInviteLongestLife = 86'400;

std::string encode_invite(const Invite& invite);

// The record exactly as encoded, or the first check's message. `now` is the
// current Unix second.
Result<Invite> parse_invite(std::string_view text, std::uint64_t now);

}  // namespace quendari::multiplayer
