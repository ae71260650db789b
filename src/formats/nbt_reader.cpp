#include "formats/nbt_reader.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace quendari::formats {
namespace {

// Inside the reader a failure is one of the fixed messages (nullptr: none);
// values are built in place in their parent, so a large tree is never moved
// level by level on its way up.
using Failure = const char*;

// A borrowed view of the next n bytes, or nothing (the cursor stays put) when
// they are not all there. Every fixed-width field goes through here, so a
// document cut short anywhere ends in the same message.
const unsigned char* take(NbtReader& reader, std::size_t n) {
  if (n > reader.input.size() - reader.cursor) return nullptr;
  const auto* at = reinterpret_cast<const unsigned char*>(reader.input.data() + reader.cursor);
  reader.cursor += n;
  return at;
}

template <class T>
T big_endian(const unsigned char* p) {
  std::make_unsigned_t<T> v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<std::make_unsigned_t<T>>((v << 8) | p[i]);
  return static_cast<T>(v);
}

template <class T>
Failure read_number(NbtReader& reader, T& out) {
  const auto* at = take(reader, sizeof(T));
  if (at == nullptr) return kNbtIncomplete;
  out = big_endian<T>(at);
  return nullptr;
}

Failure read_text(NbtReader& reader, std::string& out) {
  std::uint16_t length = 0;
  if (Failure f = read_number(reader, length)) return f;
  const auto* at = take(reader, length);
  if (at == nullptr) return kNbtIncomplete;
  out.assign(reinterpret_cast<const char*>(at), length);
  return nullptr;
}

Failure read_length(NbtReader& reader, std::size_t& out) {
  std::int32_t length = 0;
  if (Failure f = read_number(reader, length)) return f;
  if (length < 0 || static_cast<std::size_t>(length) > reader.length_cap) return kNbtListTooLarge;
  out = static_cast<std::size_t>(length);
  return nullptr;
}

// Storage is sized only once all the elements' bytes are known to be present,
// so a forged count costs nothing beyond the bytes that really follow it.
template <class T>
Failure read_number_array(NbtReader& reader, std::vector<T>& out) {
  std::size_t count = 0;
  if (Failure f = read_length(reader, count)) return f;
  if (count > (reader.input.size() - reader.cursor) / sizeof(T)) return kNbtIncomplete;
  const auto* at = take(reader, count * sizeof(T));
  out.resize(count);
  if constexpr (sizeof(T) == 1) {
    std::memcpy(out.data(), at, count);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = big_endian<T>(at + i * sizeof(T));
  }
  return nullptr;
}

// The fewest payload bytes one value of the tag can take.
std::size_t smallest_payload(std::uint8_t tag) {
  static constexpr std::size_t kSmallest[] = {0, 1, 2, 4, 8, 4, 8, 4, 2, 5, 1, 4, 4};
  return tag < std::size(kSmallest) ? kSmallest[tag] : 0;
}

Failure read_into(NbtReader& reader, std::uint8_t tag, std::uint8_t depth, NbtValue& out);

Failure read_list(NbtReader& reader, std::uint8_t depth, NbtList& list) {
  if (Failure f = read_number(reader, list.element_tag)) return f;
  std::size_t count = 0;
  if (Failure f = read_length(reader, count)) return f;
  // Room for as many elements as the remaining bytes could really hold, never
  // more than that.
  if (const std::size_t smallest = smallest_payload(list.element_tag); smallest > 0) {
    list.items.reserve(std::min(count, (reader.input.size() - reader.cursor) / smallest));
  }
  for (std::size_t i = 0; i < count; ++i) {
    list.items.emplace_back();
    if (Failure f = read_into(reader, list.element_tag, static_cast<std::uint8_t>(depth + 1), list.items.back())) {
      return f;
    }
  }
  return nullptr;
}

Failure read_compound(NbtReader& reader, std::uint8_t depth, NbtCompound& compound) {
  // Most compounds of a save hold a handful of entries; room for a few saves
  // the first regrowths.
  constexpr std::size_t kFirstRoom = 4;
  for (;;) {
    std::uint8_t tag = 0;
    if (Failure f = read_number(reader, tag)) return f;
    if (tag == 0) return nullptr;
    if (compound.entries.empty()) compound.entries.reserve(kFirstRoom);
    auto& entry = compound.entries.emplace_back();
    if (Failure f = read_text(reader, entry.name)) return f;
    if (Failure f = read_into(reader, tag, static_cast<std::uint8_t>(depth + 1), entry.value)) return f;
  }
}

template <class T>
Failure read_scalar(NbtReader& reader, NbtValue& out) {
  T value{};
  if (Failure f = read_number(reader, value)) return f;
  out.data.emplace<T>(value);
  return nullptr;
}

template <class T>
Failure read_float_bytes(NbtReader& reader, NbtValue& out) {
  T value;
  const auto* at = take(reader, value.bytes.size());
  if (at == nullptr) return kNbtIncomplete;
  std::memcpy(value.bytes.data(), at, value.bytes.size());
  out.data.emplace<T>(value);
  return nullptr;
}

Failure read_into(NbtReader& reader, std::uint8_t tag, std::uint8_t depth, NbtValue& out) {
  // Counted before the tag is looked at: every value of any kind is one node.
  reader.node_count += 1;
  if (depth > kNbtMaxDepth || reader.node_count > kNbtMaxNodes) return kNbtTooDeep;
  switch (static_cast<NbtKind>(tag)) {
    case NbtKind::Byte: return read_scalar<std::int8_t>(reader, out);
    case NbtKind::Short: return read_scalar<std::int16_t>(reader, out);
    case NbtKind::Int: return read_scalar<std::int32_t>(reader, out);
    case NbtKind::Long: return read_scalar<std::int64_t>(reader, out);
    case NbtKind::Float: return read_float_bytes<NbtFloat>(reader, out);
    case NbtKind::Double: return read_float_bytes<NbtDouble>(reader, out);
    case NbtKind::ByteArray: return read_number_array(reader, out.data.emplace<NbtByteArray>().items);
    case NbtKind::String: return read_text(reader, out.data.emplace<std::string>());
    case NbtKind::List: return read_list(reader, depth, out.data.emplace<NbtList>());
    case NbtKind::Compound: return read_compound(reader, depth, out.data.emplace<NbtCompound>());
    case NbtKind::IntArray: return read_number_array(reader, out.data.emplace<NbtIntArray>().items);
    case NbtKind::LongArray: return read_number_array(reader, out.data.emplace<NbtLongArray>().items);
  }
  return kNbtUnsupportedTag;
}

}  // namespace

Result<std::string> read_nbt_bytes(NbtReader& reader, std::size_t n) {
  const auto* at = take(reader, n);
  if (at == nullptr) return fail(kNbtIncomplete);
  return std::string(reinterpret_cast<const char*>(at), n);
}

Result<std::size_t> read_nbt_length(NbtReader& reader) {
  std::size_t length = 0;
  if (Failure f = read_length(reader, length)) return fail(f);
  return length;
}

Result<NbtValue> read_nbt_payload(NbtReader& reader, std::uint8_t tag, std::uint8_t depth) {
  NbtValue value;
  if (Failure f = read_into(reader, tag, depth, value)) return fail(f);
  return value;
}

Result<NbtRoot> read_nbt_root(std::string_view bytes, std::size_t length_cap) {
  NbtReader reader{bytes, 0, 0, std::min(length_cap, kNbtMaxLengthCap)};
  std::uint8_t tag = 0;
  if (Failure f = read_number(reader, tag)) return fail(f);
  if (tag != static_cast<std::uint8_t>(NbtKind::Compound)) return fail(kNbtNoRootCompound);
  NbtRoot root;
  if (Failure f = read_text(reader, root.name)) return fail(f);
  if (Failure f = read_into(reader, tag, 0, root.value)) return fail(f);
  if (reader.cursor != bytes.size()) return fail(kNbtTrailingBytes);
  return root;
}

}  // namespace quendari::formats
