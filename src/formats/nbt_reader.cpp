#include "formats/nbt_reader.hpp"

#include <algorithm>
#include <cstring>

namespace quendari::formats {
namespace {

// A borrowed view of the next n bytes; the cursor stays put when they are not
// all there. Every fixed-width field goes through here, so a document cut
// short anywhere ends in the same message.
Result<const unsigned char*> take(NbtReader& reader, std::size_t n) {
  const std::size_t left = reader.input.size() - reader.cursor;
  if (n > left) return fail(kNbtIncomplete);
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
Result<T> read_number(NbtReader& reader) {
  auto at = take(reader, sizeof(T));
  if (!at) return fail(std::move(at.error()));
  return big_endian<T>(*at);
}

Result<std::string> read_name(NbtReader& reader) {
  auto length = read_number<std::uint16_t>(reader);
  if (!length) return fail(std::move(length.error()));
  return read_nbt_bytes(reader, *length);
}

// Elements are appended as they are read, never reserved from the declared
// count: a forged length costs only the bytes that really follow it.
template <class T>
Result<std::vector<T>> read_number_array(NbtReader& reader) {
  auto count = read_nbt_length(reader);
  if (!count) return fail(std::move(count.error()));
  // Reserving is safe once the bytes are known to be there.
  if (*count > (reader.input.size() - reader.cursor) / sizeof(T)) return fail(kNbtIncomplete);
  auto at = take(reader, *count * sizeof(T));
  if (!at) return fail(std::move(at.error()));
  std::vector<T> items(*count);
  for (std::size_t i = 0; i < *count; ++i) items[i] = big_endian<T>(*at + i * sizeof(T));
  return items;
}

Result<NbtValue> read_list(NbtReader& reader, std::uint8_t depth) {
  auto element = read_number<std::uint8_t>(reader);
  if (!element) return fail(std::move(element.error()));
  auto count = read_nbt_length(reader);
  if (!count) return fail(std::move(count.error()));
  NbtList list;
  list.element_tag = *element;
  for (std::size_t i = 0; i < *count; ++i) {
    auto item = read_nbt_payload(reader, *element, static_cast<std::uint8_t>(depth + 1));
    if (!item) return fail(std::move(item.error()));
    list.items.push_back(std::move(*item));
  }
  return NbtValue(std::move(list));
}

Result<NbtValue> read_compound(NbtReader& reader, std::uint8_t depth) {
  NbtCompound compound;
  for (;;) {
    auto tag = read_number<std::uint8_t>(reader);
    if (!tag) return fail(std::move(tag.error()));
    if (*tag == 0) break;
    auto name = read_name(reader);
    if (!name) return fail(std::move(name.error()));
    auto value = read_nbt_payload(reader, *tag, static_cast<std::uint8_t>(depth + 1));
    if (!value) return fail(std::move(value.error()));
    compound.entries.push_back(NbtEntry{std::move(*name), std::move(*value)});
  }
  return NbtValue(std::move(compound));
}

template <std::size_t N, class T>
Result<NbtValue> read_float_bytes(NbtReader& reader) {
  auto at = take(reader, N);
  if (!at) return fail(std::move(at.error()));
  T value;
  std::memcpy(value.bytes.data(), *at, N);
  return NbtValue(value);
}

template <class T>
Result<NbtValue> wrap(Result<T> r) {
  if (!r) return fail(std::move(r.error()));
  return NbtValue(std::move(*r));
}

}  // namespace

Result<std::string> read_nbt_bytes(NbtReader& reader, std::size_t n) {
  auto at = take(reader, n);
  if (!at) return fail(std::move(at.error()));
  return std::string(reinterpret_cast<const char*>(*at), n);
}

Result<std::size_t> read_nbt_length(NbtReader& reader) {
  auto length = read_number<std::int32_t>(reader);
  if (!length) return fail(std::move(length.error()));
  if (*length < 0 || static_cast<std::size_t>(*length) > reader.length_cap) return fail(kNbtListTooLarge);
  return static_cast<std::size_t>(*length);
}

Result<NbtValue> read_nbt_payload(NbtReader& reader, std::uint8_t tag, std::uint8_t depth) {
  // Counted before the tag is looked at: every value of any kind is one node.
  reader.node_count += 1;
  if (depth > kNbtMaxDepth || reader.node_count > kNbtMaxNodes) return fail(kNbtTooDeep);
  switch (static_cast<NbtKind>(tag)) {
    case NbtKind::Byte: return wrap(read_number<std::int8_t>(reader));
    case NbtKind::Short: return wrap(read_number<std::int16_t>(reader));
    case NbtKind::Int: return wrap(read_number<std::int32_t>(reader));
    case NbtKind::Long: return wrap(read_number<std::int64_t>(reader));
    case NbtKind::Float: return read_float_bytes<4, NbtFloat>(reader);
    case NbtKind::Double: return read_float_bytes<8, NbtDouble>(reader);
    case NbtKind::ByteArray: {
      auto items = read_number_array<std::int8_t>(reader);
      if (!items) return fail(std::move(items.error()));
      return NbtValue(NbtByteArray{std::move(*items)});
    }
    case NbtKind::String: return wrap(read_name(reader));
    case NbtKind::List: return read_list(reader, depth);
    case NbtKind::Compound: return read_compound(reader, depth);
    case NbtKind::IntArray: {
      auto items = read_number_array<std::int32_t>(reader);
      if (!items) return fail(std::move(items.error()));
      return NbtValue(NbtIntArray{std::move(*items)});
    }
    case NbtKind::LongArray: {
      auto items = read_number_array<std::int64_t>(reader);
      if (!items) return fail(std::move(items.error()));
      return NbtValue(NbtLongArray{std::move(*items)});
    }
  }
  return fail(kNbtUnsupportedTag);
}

Result<NbtRoot> read_nbt_root(std::string_view bytes, std::size_t length_cap) {
  NbtReader reader{bytes, 0, 0, std::min(length_cap, kNbtMaxLengthCap)};
  auto tag = read_number<std::uint8_t>(reader);
  if (!tag) return fail(std::move(tag.error()));
  if (*tag != static_cast<std::uint8_t>(NbtKind::Compound)) return fail(kNbtNoRootCompound);
  auto name = read_name(reader);
  if (!name) return fail(std::move(name.error()));
  auto value = read_nbt_payload(reader, *tag, 0);
  if (!value) return fail(std::move(value.error()));
  if (reader.cursor != bytes.size()) return fail(kNbtTrailingBytes);
  return NbtRoot{std::move(*name), std::move(*value)};
}

}  // namespace quendari::formats
