#pragma once
// The secret of a peer-to-peer room: its token (32 random bytes as 64
// hexadecimal digits, carried by the invite) and the handshake key it gives.
#include <array>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kP2pKeyInvalid = "点对点联机码凭据无效";

using P2pKey = std::array<unsigned char, 32>;
using P2pProof = std::array<unsigned char, 32>;

// The token's 32 bytes, as they are, are the HMAC-SHA-256 key. Upper-case
// digits are accepted.
Result<P2pKey> p2p_key(std::string_view token);

// A new room token: the bytes of two random version-4 UUIDs, in lower-case hex.
std::string new_room_token();
// The 16 bytes of a random version-4 UUID.
std::string uuid_v4_bytes();

// HMAC-SHA-256 of `bytes` under the key.
P2pProof handshake_proof(const P2pKey& key, std::string_view bytes);
// Compares in constant time.
bool same_proof(const P2pProof& expected, std::string_view received);

}  // namespace quendari::multiplayer
