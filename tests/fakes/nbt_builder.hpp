#pragma once
// Raw NBT bytes for tests: big-endian fields appended one by one, so a test
// can forge any length, tag or truncation the real writer would never make.
#include <cstdint>
#include <string>
#include <string_view>

namespace quendari::fakes {

class NbtBytes {
 public:
  NbtBytes& u8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); return *this; }
  NbtBytes& i16(std::int16_t v) { return be(static_cast<std::uint16_t>(v), 2); }
  NbtBytes& i32(std::int32_t v) { return be(static_cast<std::uint32_t>(v), 4); }
  NbtBytes& i64(std::int64_t v) { return be(static_cast<std::uint64_t>(v), 8); }
  NbtBytes& raw(std::string_view b) { bytes_.append(b); return *this; }
  // A 16-bit length and the bytes.
  NbtBytes& text(std::string_view s) { i16(static_cast<std::int16_t>(s.size())); return raw(s); }
  // A compound entry's head: tag, name.
  NbtBytes& entry(std::uint8_t tag, std::string_view name) { u8(tag); return text(name); }
  // The head of a whole document: tag 10 and the root name.
  NbtBytes& root(std::string_view name = "") { return entry(10, name); }
  NbtBytes& end() { return u8(0); }

  const std::string& str() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  NbtBytes& be(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string bytes_;
};

}  // namespace quendari::fakes
