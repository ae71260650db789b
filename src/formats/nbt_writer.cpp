/*
 * Serialises a value tree by recursion: append_value visits the variant, and Appender writes each
 * kind, coming back to append_value for list elements and compound entries. Output goes straight
 * into the caller's string, so a refusal deep in the tree leaves partial bytes behind. The two
 * public functions note the starting size and cut back to it on failure; the helpers do no such
 * cleanup.
 */
#include "formats/nbt_writer.hpp"

#include <cstdint>
#include <limits>

namespace quendari::formats {
namespace {

// The greatest length the two-byte text prefix can hold.
constexpr std::size_t kMaxText = 65'535;
constexpr std::size_t kMaxElements = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

template <class T>
void put(std::string& out, T value) {
  // Unsigned, so the shifts below bring in zeros. An int of -2 comes out as FF FF FF FE.
  auto v = static_cast<std::make_unsigned_t<T>>(value);
  char bytes[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // Fills from the back, lowest byte last: 0x0102 becomes 01 02.
    bytes[sizeof(T) - 1 - i] = static_cast<char>(v & 0xFF);
    v = static_cast<std::make_unsigned_t<T>>(v >> 8);
  }
  out.append(bytes, sizeof(T));
}

Status put_text(std::string& out, std::string_view text) {
  if (text.size() > kMaxText) return fail(kNbtTextTooLong);
  put(out, static_cast<std::uint16_t>(text.size()));
  out.append(text);
  return ok();
}

Status put_count(std::string& out, std::size_t count) {
  if (count > kMaxElements) return fail(kNbtTooManyElements);
  put(out, static_cast<std::int32_t>(count));
  return ok();
}

template <class T>
Status put_numbers(std::string& out, const std::vector<T>& items) {
  Q_TRY(put_count(out, items.size()));
  for (T item : items) put(out, item);
  return ok();
}

// Declared early because Appender and append_value call each other.
Status append_value(std::string& out, const NbtValue& value);

struct Appender {
  std::string& out;
  Status operator()(std::int8_t v) { put(out, v); return ok(); }
  Status operator()(std::int16_t v) { put(out, v); return ok(); }
  Status operator()(std::int32_t v) { put(out, v); return ok(); }
  Status operator()(std::int64_t v) { put(out, v); return ok(); }
  Status operator()(const NbtFloat& v) {
    // The stored bytes are already big-endian and must not go through put, which would need a
    // number.
    out.append(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
    return ok();
  }
  Status operator()(const NbtDouble& v) {
    out.append(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
    return ok();
  }
  Status operator()(const NbtByteArray& v) {
    Q_TRY(put_count(out, v.items.size()));
    out.append(reinterpret_cast<const char*>(v.items.data()), v.items.size());
    return ok();
  }
  Status operator()(const std::string& v) { return put_text(out, v); }
  Status operator()(const NbtList& v) {
    out.push_back(static_cast<char>(v.element_tag));
    Q_TRY(put_count(out, v.items.size()));
    for (const auto& item : v.items) {
      // Elements carry no tag of their own, so one of another kind would be read back as the wrong
      // type. An empty list never gets here and may hold any tag.
      if (item.tag() != v.element_tag) return fail(kNbtMixedList);
      Q_TRY(append_value(out, item));
    }
    return ok();
  }
  Status operator()(const NbtCompound& v) {
    for (const auto& entry : v.entries) {
      out.push_back(static_cast<char>(entry.value.tag()));
      Q_TRY(put_text(out, entry.name));
      Q_TRY(append_value(out, entry.value));
    }
    // A zero where the next entry's tag would stand ends the compound; without it a reader would
    // take the following bytes for another entry.
    out.push_back('\0');
    return ok();
  }
  Status operator()(const NbtIntArray& v) { return put_numbers(out, v.items); }
  Status operator()(const NbtLongArray& v) { return put_numbers(out, v.items); }
};

Status append_value(std::string& out, const NbtValue& value) { return std::visit(Appender{out}, value.data); }

}  // namespace

Status write_nbt_value(std::string& out, const NbtValue& value) {
  const std::size_t start = out.size();
  auto status = append_value(out, value);
  // Removes only what this call added; earlier content of the string stays.
  if (!status) out.resize(start);
  return status;
}

Status write_nbt_document(std::string& out, std::string_view root_name, const NbtValue& root) {
  if (root.kind() != NbtKind::Compound) return fail(kNbtRootNotCompound);
  const std::size_t start = out.size();
  out.push_back(static_cast<char>(NbtKind::Compound));
  auto status = put_text(out, root_name);
  if (status) status = append_value(out, root);
  if (!status) out.resize(start);
  return status;
}

}  // namespace quendari::formats
