#include "core/compact_json.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quendari {
namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Whether a word holds a byte equal to `b` (the classic zero-byte test).
constexpr std::uint64_t has_byte(std::uint64_t word, unsigned char b) {
  const std::uint64_t x = word ^ (kEachByte * b);
  return (x - kEachByte) & ~x & kHighBits;
}

constexpr std::size_t kLongText = 1 << 20;
constexpr std::size_t kRoomAfterLongText = 64 << 10;

constexpr bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Text that goes between the quotes unchanged: printable ASCII without a
// quote or a backslash. Anything else (escapes, UTF-8 to check or replace) is
// left to the library.
bool plain_text(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t bad = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    // High bit set, below 0x20 (subtracting 0x20 borrows into the high bit), quote, backslash.
    bad |= (word & kHighBits) | ((word - kEachByte * 0x20) & ~word & kHighBits) | has_byte(word, '"') |
           has_byte(word, '\\');
  }
  if (bad != 0) return false;
  for (; n > 0; ++p, --n)
    if (!plain_byte(static_cast<unsigned char>(*p))) return false;
  return true;
}

template <class Json>
void append_string(std::string& out, const std::string& text) {
  if (plain_text(text)) {
    // A long text would otherwise be copied again when the buffer doubles for
    // the few members after it.
    if (text.size() >= kLongText) out.reserve(out.size() + text.size() + kRoomAfterLongText);
    out += '"';
    out += text;
    out += '"';
  } else {
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

template <class Json>
void append(std::string& out, const Json& value) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (!first) out += ',';
      first = false;
      append_string<Json>(out, member.key());
      out += ':';
      append(out, member.value());
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      append(out, element);
    }
    out += ']';
  } else if (value.is_string()) {
    append_string<Json>(out, value.template get_ref<const std::string&>());
  } else {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

template <class Json>
std::string compact(const Json& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace

std::string compact_json(const nlohmann::json& value) { return compact(value); }
std::string compact_json(const nlohmann::ordered_json& value) { return compact(value); }

}  // namespace quendari
