#pragma once
// The handshake that opens every peer-to-peer connection, before any byte of
// the game: the host sends a magic and a fresh challenge, the guest answers
// the HMAC of both under the room key, and the host answers one status byte
// once it has reached its game (the host task writes that byte itself).
#include <chrono>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/result.hpp"
#include "multiplayer/p2p_key.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kHandshakeHostWriteFailed = "点对点握手已断开";
inline constexpr const char* kHandshakeProofMissing = "点对点握手未完成";
inline constexpr const char* kHandshakeProofWrong = "点对点联机码校验失败";
inline constexpr const char* kHandshakeNoChallenge = "房主未返回点对点握手";
inline constexpr const char* kHandshakeNotOurs = "该端口没有运行 Quendari 点对点入口";
inline constexpr const char* kHandshakeGuestWriteFailed = "点对点握手发送失败";
inline constexpr const char* kHandshakeRefused = "房主拒绝联机或游戏端口已关闭";
inline constexpr const char* kHandshakeNotReady = "房主游戏端口尚未就绪";
inline constexpr const char* kHandshakeTimedOut = "点对点握手超时";

// "QDRP2P1" and a zero byte.
inline constexpr std::string_view kHandshakeMagic{"QDRP2P1\0", 8};
inline constexpr unsigned char kHostReady = 0x01;

enum class HandshakeRole { host, guest };

// The whole handshake within `limit`; the caller closes the connection after
// a failure.
boost::asio::awaitable<Status> p2p_handshake(boost::asio::ip::tcp::socket& connection, const P2pKey& key,
                                             HandshakeRole role, std::chrono::milliseconds limit);

}  // namespace quendari::multiplayer
