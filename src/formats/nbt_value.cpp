/*
 * Searches and converts value trees, answering with nothing instead of an error when the kind does
 * not fit. The converters accept null, so the result of nbt_get can go straight into them.
 * Pointers from nbt_get lead into the tree itself and last only while that compound's entries stay
 * in place.
 */
#include "formats/nbt_value.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace quendari::formats {

// Two empty lists with different element tags are unequal, as they are written as different bytes.
bool NbtList::operator==(const NbtList& other) const {
  return element_tag == other.element_tag && items == other.items;
}

bool NbtCompound::operator==(const NbtCompound& other) const { return entries == other.entries; }

const NbtValue* nbt_get(const NbtValue& value, std::string_view name) {
  const auto* compound = value.get_if<NbtCompound>();
  if (compound == nullptr) return nullptr;
  for (const auto& entry : compound->entries) {
    if (entry.name == name) return &entry.value;
  }
  return nullptr;
}

NbtValue* nbt_get(NbtValue& value, std::string_view name) {
  // Shares the const search; the cast only restores the write access the caller already had.
  return const_cast<NbtValue*>(nbt_get(static_cast<const NbtValue&>(value), name));
}

std::optional<std::int32_t> nbt_as_int(const NbtValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* b = value->get_if<std::int8_t>()) return *b;
  if (const auto* s = value->get_if<std::int16_t>()) return *s;
  if (const auto* i = value->get_if<std::int32_t>()) return *i;
  return std::nullopt;
}

std::optional<std::string> nbt_as_string(const NbtValue* value) {
  if (value == nullptr) return std::nullopt;
  const auto* text = value->get_if<std::string>();
  if (text == nullptr || !is_valid_utf8(*text)) return std::nullopt;
  return *text;
}

std::vector<NbtEntry> nbt_entries_without_position(const std::vector<NbtEntry>& entries) {
  static constexpr std::string_view kDropped[] = {"x", "y", "z", "id", "Id", "Pos"};
  std::vector<NbtEntry> kept;
  for (const auto& entry : entries) {
    // Every entry with a dropped name goes, repeated ones included.
    if (std::ranges::find(kDropped, std::string_view(entry.name)) != std::end(kDropped)) continue;
    kept.push_back(NbtEntry{entry.name, deep_copy(entry.value)});
  }
  return kept;
}

}  // namespace quendari::formats
