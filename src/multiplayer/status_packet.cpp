/*
 * Builds the bytes that ask a Minecraft server for its status and takes apart the packet that
 * answers. Numbers on this wire are VarInts, seven bits per byte with the lowest first and the
 * high bit set while more follow. The answer's length is read byte by byte by its own class,
 * before the packet is there; what follows that length is then read from memory, with each step
 * checked against the packet's end.
 */
#include "multiplayer/status_packet.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"

namespace quendari::multiplayer {
namespace {

// Takes one to five bytes: 300 becomes AC 02. The loop tests at its end so that 0 still writes one
// byte.
void put_varint(std::string& out, std::uint32_t value) {
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (value != 0);
}

// A VarInt inside the packet, advancing `pos`.
Result<std::uint32_t> take_varint(std::string_view packet, std::size_t& pos) {
  std::uint32_t value = 0;
  for (int i = 0;; ++i) {
    // Comes before the end-of-data check, so five bytes that all ask for more count as too long
    // even when the packet stops there.
    if (i == 5) return fail(kStatusVarintTooLong);
    if (pos >= packet.size()) return fail(kStatusDataIncomplete);
    const auto byte = static_cast<std::uint8_t>(packet[pos++]);
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
}

}  // namespace

std::string status_request(std::string_view host, std::uint16_t port) {
  std::string handshake;
  put_varint(handshake, 0x00);                                   // packet id
  // -1 as an unsigned 32-bit number, written as FF FF FF FF 0F.
  put_varint(handshake, std::numeric_limits<std::uint32_t>::max());  // protocol -1
  put_varint(handshake, static_cast<std::uint32_t>(host.size()));
  handshake.append(host);
  // The port is two plain bytes, high byte first, not a VarInt: 25565 goes out as 63 DD.
  handshake.push_back(static_cast<char>(port >> 8));
  handshake.push_back(static_cast<char>(port & 0xFF));
  put_varint(handshake, 1);  // next state: status

  // The length in front counts the handshake's bytes, so the handshake has to be complete first.
  std::string out;
  put_varint(out, static_cast<std::uint32_t>(handshake.size()));
  out += handshake;
  // The size is given because the second byte is zero, which would otherwise end the string early.
  out += std::string_view("\x01\x00", 2);  // the status request
  return out;
}

// Bytes 80 02 give 2 << 7 = 256. The object holds one length: after done or invalid it must not be
// fed again. The packet's size limits are not applied here.
PacketLengthReader::Step PacketLengthReader::feed(std::uint8_t byte) {
  // A fifth byte above 15 would need bits past 32, or a sixth byte.
  if (count_ == 4 && byte > 15) return Step::invalid;
  value_ |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * count_);
  ++count_;
  return (byte & 0x80) ? Step::more : Step::done;
}

Result<nlohmann::json> read_status_packet(std::string_view packet) {
  std::size_t pos = 0;
  auto id = take_varint(packet, pos);
  if (!id) return fail(id.error());
  if (*id != 0) return fail(kStatusNotJavaProtocol);
  auto length = take_varint(packet, pos);
  if (!length) return fail(length.error());
  // Keeps the sum on the next line from wrapping where size_t has 32 bits.
  if (*length > std::numeric_limits<std::size_t>::max() - pos) return fail(kStatusLengthOverflow);
  if (pos + *length > packet.size()) return fail(kStatusJsonIncomplete);
  const auto text = packet.substr(pos, *length);
  // Copying a document nested absurdly deep would recurse past the stack.
  if (json_nesting_depth(text) > MAX_JSON_DEPTH) return fail(kStatusInvalidJson);
  // With exceptions turned off, bad JSON comes back as a discarded value.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail(kStatusInvalidJson);
  return value;
}

}  // namespace quendari::multiplayer
