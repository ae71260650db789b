#pragma once
// The server list ping on the wire: the handshake with the status request, and
// the one packet that answers it.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kStatusPacketTooLarge = "服务器状态响应超过 256 KiB 或格式无效";
inline constexpr const char* kStatusBadLengthVarint = "服务器返回无效的 VarInt";
inline constexpr const char* kStatusVarintTooLong = "服务器数据长度无效";
inline constexpr const char* kStatusDataIncomplete = "服务器数据不完整";
inline constexpr const char* kStatusNotJavaProtocol = "服务器没有返回 Java 状态协议";
inline constexpr const char* kStatusLengthOverflow = "状态长度溢出";
inline constexpr const char* kStatusJsonIncomplete = "服务器 JSON 长度不完整";
inline constexpr const char* kStatusInvalidJson = "服务器返回无效 JSON";

// The answer packet's length, checked before anything is allocated for it.
inline constexpr std::uint32_t kStatusPacketMin = 2;
inline constexpr std::uint32_t kStatusPacketMax = 256 * 1024;

// The framed handshake (protocol -1, next state "status") followed by the
// status request, ready for one write. `host` is without brackets.
std::string status_request(std::string_view host, std::uint16_t port);

// Reads the answer's length one byte at a time: feed bytes until it says done.
class PacketLengthReader {
 public:
  enum class Step { more, done, invalid };
  Step feed(std::uint8_t byte);
  std::uint32_t length() const { return value_; }

 private:
  std::uint32_t value_ = 0;
  int count_ = 0;
};

// The JSON document inside an answer packet (the bytes after its length);
// bytes after the document are ignored.
Result<nlohmann::json> read_status_packet(std::string_view packet);

}  // namespace quendari::multiplayer
