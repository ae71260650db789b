#pragma once
// One NBT value of the twelve tag kinds, owning its whole tree. Compounds keep
// their entries in document order (duplicates included) and floating-point
// values keep their stored bytes, so a value read from a save writes back
// exactly as the game wrote it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quendari::formats {

// The tag id of each kind is its value.
enum class NbtKind : std::uint8_t {
  Byte = 1,
  Short,
  Int,
  Long,
  Float,
  Double,
  ByteArray,
  String,
  List,
  Compound,
  IntArray,
  LongArray,
};

struct NbtValue;
struct NbtEntry;

// Four or eight big-endian IEEE 754 bytes, never decoded.
struct NbtFloat {
  std::array<std::uint8_t, 4> bytes{};
  bool operator==(const NbtFloat&) const = default;
};
struct NbtDouble {
  std::array<std::uint8_t, 8> bytes{};
  bool operator==(const NbtDouble&) const = default;
};
struct NbtByteArray {
  std::vector<std::int8_t> items;
  bool operator==(const NbtByteArray&) const = default;
};
struct NbtIntArray {
  std::vector<std::int32_t> items;
  bool operator==(const NbtIntArray&) const = default;
};
struct NbtLongArray {
  std::vector<std::int64_t> items;
  bool operator==(const NbtLongArray&) const = default;
};

struct NbtList {
  // Lists built by code name their element kind; the reader keeps the byte it
  // found, which for an empty list may be any value (0 is common).
  // Defined below, once the element type is complete (some compilers
  // instantiate them as soon as the variant holding a list is).
  NbtList();
  explicit NbtList(NbtKind element);
  NbtList(const NbtList&);
  NbtList(NbtList&&) noexcept;
  NbtList& operator=(const NbtList&);
  NbtList& operator=(NbtList&&) noexcept;
  ~NbtList();
  std::uint8_t element_tag = 0;
  std::vector<NbtValue> items;
  bool operator==(const NbtList&) const;
};

struct NbtCompound {
  NbtCompound();
  explicit NbtCompound(std::vector<NbtEntry> e);
  NbtCompound(const NbtCompound&);
  NbtCompound(NbtCompound&&) noexcept;
  NbtCompound& operator=(const NbtCompound&);
  NbtCompound& operator=(NbtCompound&&) noexcept;
  ~NbtCompound();
  std::vector<NbtEntry> entries;
  bool operator==(const NbtCompound&) const;
};

struct NbtValue {
  using Storage = std::variant<std::int8_t, std::int16_t, std::int32_t, std::int64_t, NbtFloat, NbtDouble,
                               NbtByteArray, std::string, NbtList, NbtCompound, NbtIntArray, NbtLongArray>;
  Storage data;

  NbtValue();  // an empty compound
  template <class T>
    requires std::is_constructible_v<Storage, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, NbtValue>)
  NbtValue(T&& v) : data(std::forward<T>(v)) {}  // NOLINT: implicit by design, values read naturally

  NbtKind kind() const { return static_cast<NbtKind>(data.index() + 1); }
  std::uint8_t tag() const { return static_cast<std::uint8_t>(data.index() + 1); }

  template <class T>
  const T* get_if() const { return std::get_if<T>(&data); }
  template <class T>
  T* get_if() { return std::get_if<T>(&data); }

  bool operator==(const NbtValue&) const = default;
};

struct NbtEntry {
  std::string name;  // bytes as stored, not checked
  NbtValue value;
  bool operator==(const NbtEntry&) const = default;
};

inline NbtValue::NbtValue() : data(NbtCompound{}) {}
inline NbtList::NbtList() = default;
inline NbtList::NbtList(NbtKind element) : element_tag(static_cast<std::uint8_t>(element)) {}
inline NbtList::NbtList(const NbtList&) = default;
inline NbtList::NbtList(NbtList&&) noexcept = default;
inline NbtList& NbtList::operator=(const NbtList&) = default;
inline NbtList& NbtList::operator=(NbtList&&) noexcept = default;
inline NbtList::~NbtList() = default;
inline NbtCompound::NbtCompound() = default;
inline NbtCompound::NbtCompound(std::vector<NbtEntry> e) : entries(std::move(e)) {}
inline NbtCompound::NbtCompound(const NbtCompound&) = default;
inline NbtCompound::NbtCompound(NbtCompound&&) noexcept = default;
inline NbtCompound& NbtCompound::operator=(const NbtCompound&) = default;
inline NbtCompound& NbtCompound::operator=(NbtCompound&&) noexcept = default;
inline NbtCompound::~NbtCompound() = default;

// A document's root: its name and its compound.
struct NbtRoot {
  std::string name;
  NbtValue value;
};

// A copy of the value and everything below it.
inline NbtValue deep_copy(const NbtValue& value) { return value; }

// The first entry of a compound with exactly this name, or nothing (also for
// any value that is not a compound).
const NbtValue* nbt_get(const NbtValue& value, std::string_view name);
NbtValue* nbt_get(NbtValue& value, std::string_view name);

// A Byte, Short or Int sign-extended; nothing for anything else (a Long is
// never truncated).
std::optional<std::int32_t> nbt_as_int(const NbtValue* value);

// A String whose bytes are strict UTF-8, copied; nothing otherwise.
std::optional<std::string> nbt_as_string(const NbtValue* value);

// Deep copies of the entries minus the position and identity keys ("x", "y",
// "z", "id", "Id", "Pos"), which a structure file supplies itself.
std::vector<NbtEntry> nbt_entries_without_position(const std::vector<NbtEntry>& entries);

}  // namespace quendari::formats
