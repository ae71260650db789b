/*
 * Turns a chunk section of any supported layout into a palette of block-state texts and 4,096
 * indices into it. The free functions find the parts of a chunk: its block data, its section list
 * and its data version. SectionDecoder::decode() then takes one section, prefers a palette if
 * there is one and otherwise falls back to numeric ids through decode_legacy(). Palette entries
 * become canonical texts in block_state_name(), and packed indices are spread out by
 * unpack_block_indices(). A decoder keeps a lookup table between sections, so one instance must
 * not be used by two threads at once.
 */
#include "worlds/chunk_section.hpp"

#include <algorithm>
#include <bit>
#include <string_view>
#include <utility>

#include "core/utf8.hpp"
#include "worlds/cancellation.hpp"
#include "worlds/legacy_blocks.hpp"

namespace quendari::worlds {
namespace {

using formats::NbtByteArray;
using formats::NbtCompound;
using formats::NbtList;
using formats::NbtLongArray;
using formats::NbtValue;
using formats::nbt_get;

constexpr std::size_t kMaxBlockStateBytes = 512;
// Two positions share a byte, so 4,096 blocks take 2,048 bytes.
constexpr std::size_t kNibbleBytes = 2048;

// Null both for an absent value and for one of another type; callers that must tell these apart
// also look at the value itself.
template <class T>
const T* get_as(const NbtValue* value) {
  return value ? value->get_if<T>() : nullptr;
}

// Allowed bytes as a table built at compile time. Upper-case letters, spaces and bytes from 0x80
// up stay false. The index goes through unsigned char because a negative char would point before
// the array.
constexpr std::array<bool, 256> block_state_bytes() {
  std::array<bool, 256> allowed{};
  for (char c = '0'; c <= '9'; ++c) allowed[static_cast<unsigned char>(c)] = true;
  for (char c = 'a'; c <= 'z'; ++c) allowed[static_cast<unsigned char>(c)] = true;
  for (char c : std::string_view("_:/.[]=-,")) allowed[static_cast<unsigned char>(c)] = true;
  return allowed;
}
constexpr auto kBlockStateBytes = block_state_bytes();

bool allowed_block_state(std::string_view text) {
  if (text.size() > kMaxBlockStateBytes) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return kBlockStateBytes[static_cast<unsigned char>(c)]; });
}

// A string value holding strict UTF-8, without copying it.
const std::string* utf8_string(const NbtValue* value) {
  const auto* text = get_as<std::string>(value);
  return text && is_valid_utf8(*text) ? text : nullptr;
}

// The palette list of a section: `block_states`/`palette`, the section's own
// `palette` when it has no `block_states`, else `Palette`. Present but not a
// list counts as absent.
const NbtList* section_palette(const NbtValue& section, const NbtValue* block_states) {
  const NbtValue* first = block_states ? nbt_get(*block_states, "palette") : nbt_get(section, "palette");
  if (const auto* list = get_as<NbtList>(first)) return list;
  return get_as<NbtList>(nbt_get(section, "Palette"));
}

// Looks in the same order as section_palette, so both accept the same mixtures of old and new
// keys.
const NbtLongArray* section_words(const NbtValue& section, const NbtValue* block_states) {
  const NbtValue* first = block_states ? nbt_get(*block_states, "data") : nbt_get(section, "data");
  if (const auto* words = get_as<NbtLongArray>(first)) return words;
  return get_as<NbtLongArray>(nbt_get(section, "BlockStates"));
}

// The four bits of position i in a 2,048-byte array: low half for even i.
inline unsigned nibble(const std::int8_t* bytes, std::size_t i) {
  // Position 5 lies in byte 2 and takes its high half; position 4 takes the low half of the same
  // byte.
  const auto byte = static_cast<unsigned char>(bytes[i >> 1]);
  return (i & 1) ? byte >> 4 : byte & 0x0F;
}

}  // namespace

// The result refers into `root` and lives no longer than it. A Level that is not a compound is
// ignored, and the root itself is used.
const NbtValue& chunk_block_data(const NbtValue& root) {
  const NbtValue* level = nbt_get(root, "Level");
  return level && level->get_if<NbtCompound>() ? *level : root;
}

const NbtList* chunk_sections(const NbtValue& block_data) {
  const NbtValue* sections = nbt_get(block_data, "sections");
  // The older key is tried when the newer one is absent, not when it is present with a wrong type;
  // that case gives null.
  if (!sections) sections = nbt_get(block_data, "Sections");
  return get_as<NbtList>(sections);
}

std::optional<std::int32_t> chunk_data_version(const NbtValue& root) {
  return formats::nbt_as_int(nbt_get(root, "DataVersion"));
}

// Builds "name[k=v,...]" with the keys sorted, so the same state gives the same text however its
// properties were stored: waterlogged=false before facing=north still becomes
// "[facing=north,waterlogged=false]". Without properties, or with an empty compound, there are no
// brackets.
Result<std::string> block_state_name(const NbtValue& entry) {
  const std::string* name = utf8_string(nbt_get(entry, "Name"));
  if (!name) return fail(kBlockNameMissing);
  std::string text = *name;
  const auto* properties = get_as<NbtCompound>(nbt_get(entry, "Properties"));
  if (properties && !properties->entries.empty()) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    // The pairs are views into `entry`, which outlives them, so sorting moves no strings.
    pairs.reserve(properties->entries.size());
    for (const auto& property : properties->entries) {
      const std::string* value = utf8_string(&property.value);
      if (!value || !is_valid_utf8(property.name)) return fail(kBlockPropertyInvalid);
      pairs.emplace_back(property.name, *value);
    }
    // Keys compare byte by byte, and being stable the sort leaves repeated keys in their stored
    // order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    text.push_back('[');
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i > 0) text.push_back(',');
      text.append(pairs[i].first).push_back('=');
      text.append(pairs[i].second);
    }
    text.push_back(']');
  }
  // Checked on the finished text, so the length limit and the allowed bytes cover the properties
  // as well as the name.
  if (!allowed_block_state(text)) return fail(kBlockIdUnsupported);
  return text;
}

// Needs a palette of at least one entry, since the width comes from palette_size - 1. On failure
// `indices` may be partly or wholly overwritten and must not be used.
Status unpack_block_indices(const std::vector<std::int64_t>& words, std::size_t palette_size,
                            std::optional<std::int32_t> data_version,
                            std::array<std::uint16_t, kSectionBlocks>& indices) {
  // The width follows from the palette size, with a minimum of 4: 17 entries give bit_width(16) =
  // 5 bits and a mask of 31.
  const unsigned bits = std::max(4u, static_cast<unsigned>(std::bit_width(palette_size - 1)));
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  std::uint64_t seen = 0;  // the largest index, checked once at the end
  // A chunk without a data version is read as the older spanning layout.
  if (data_version && *data_version > kLastSpanningDataVersion) {
    const std::size_t per_word = 64 / bits;
    // The exact word count is required before the loop. At 5 bits a word holds 12 values, so 4,096
    // values need 342 words.
    if (words.size() != (kSectionBlocks + per_word - 1) / per_word) return fail(kBlockDataLengthMismatch);
    std::size_t i = 0;
    for (const std::int64_t signed_word : words) {
      auto word = static_cast<std::uint64_t>(signed_word);
      // The test on `i` matters in the last word: at 5 bits 341 words cover 4,092 values, so the
      // last one gives just 4 and its remaining bits are ignored.
      for (std::size_t k = 0; k < per_word && i < kSectionBlocks; ++k, ++i, word >>= bits) {
        const std::uint64_t value = word & mask;
        seen = std::max(seen, value);
        indices[i] = static_cast<std::uint16_t>(value);
      }
    }
  } else {
    // Values back to back fill 64 * bits words without a gap, 320 at 5 bits.
    if (words.size() != 64 * static_cast<std::size_t>(bits)) return fail(kBlockDataLengthMismatch);
    for (std::size_t i = 0; i < kSectionBlocks; ++i) {
      const std::size_t bit = i * bits;
      const std::size_t at = bit / 64;
      const unsigned shift = bit % 64;
      std::uint64_t value = static_cast<std::uint64_t>(words[at]) >> shift;
      // Fetches the upper part of a value that crosses into the next word: at 5 bits, value 12
      // starts at bit 60 and takes one bit from word 1. The last value ends exactly with the last
      // word, so at + 1 stays in range.
      if (shift + bits > 64) value |= static_cast<std::uint64_t>(words[at + 1]) << (64 - shift);
      value &= mask;
      seen = std::max(seen, value);
      indices[i] = static_cast<std::uint16_t>(value);
    }
  }
  if (seen >= palette_size) return fail(kBlockIndexOutOfPalette);
  return ok();
}

// One slot for each 16-bit key of 12 id bits and 4 data bits; zero means not yet seen in this
// section.
SectionDecoder::SectionDecoder() : legacy_slots_(std::size_t{1} << 16, 0) {}

// True means that `out` holds the section. False means that it has neither a palette nor Blocks,
// in which case the palette is empty and the indices are left from before. After a failure `out`
// may be half filled.
Result<bool> SectionDecoder::decode(const NbtValue& section, std::optional<std::int32_t> data_version,
                                    const runtime::CancelFlag& cancel, DecodedSection& out) {
  Q_TRY(ensure_not_cancelled(cancel));
  const auto y = formats::nbt_as_int(nbt_get(section, "Y"));
  if (!y) return fail(kSectionHeightMissing);
  out.y = *y;
  out.legacy = false;
  out.palette.clear();

  const NbtValue* block_states = nbt_get(section, "block_states");
  // A block_states of another type counts as absent, so the lookups go on to the section's own
  // keys.
  if (block_states && !block_states->get_if<NbtCompound>()) block_states = nullptr;
  if (const NbtList* palette = section_palette(section, block_states)) {
    if (palette->items.empty() || palette->items.size() > kMaxPaletteEntries) return fail(kPaletteSizeInvalid);
    out.palette.reserve(palette->items.size());
    for (const auto& entry : palette->items) {
      auto name = block_state_name(entry);
      if (!name) return fail(std::move(name.error()));
      out.palette.push_back(std::move(*name));
    }
    // One entry means one block throughout, so index data is neither required nor looked at.
    if (out.palette.size() == 1) {
      out.indices.fill(0);
      return true;
    }
    const NbtLongArray* words = section_words(section, block_states);
    if (!words) return fail(kBlockDataMissing);
    Q_TRY(unpack_block_indices(words->items, out.palette.size(), data_version, out.indices));
    return true;
  }
  if (const auto* blocks = get_as<NbtByteArray>(nbt_get(section, "Blocks"))) {
    Q_TRY(decode_legacy(section, *blocks, out));
    return true;
  }
  return false;
}

Status SectionDecoder::decode_legacy(const NbtValue& section, const NbtByteArray& blocks, DecodedSection& out) {
  // Resets just the slots that the previous section used instead of all 65,536. Doing it at the
  // start also cleans up after a section that failed halfway.
  for (const auto key : legacy_used_) legacy_slots_[key] = 0;
  legacy_used_.clear();
  if (blocks.items.size() != kSectionBlocks) return fail(kLegacyBlocksLength);
  const NbtValue* data_value = nbt_get(section, "Data");
  const NbtValue* add_value = nbt_get(section, "Add");
  const auto* data = get_as<NbtByteArray>(data_value);
  const auto* add = get_as<NbtByteArray>(add_value);
  // An absent array means zeros, but one that is present with a wrong type or length is an error.
  // The same holds for Add.
  if (data_value && (!data || data->items.size() != kNibbleBytes)) return fail(kLegacyDataLength);
  if (add_value && (!add || add->items.size() != kNibbleBytes)) return fail(kLegacyAddLength);

  out.legacy = true;
  const std::int8_t* ids = blocks.items.data();
  const std::int8_t* data_nibbles = data ? data->items.data() : nullptr;
  const std::int8_t* add_nibbles = add ? add->items.data() : nullptr;
  for (std::size_t i = 0; i < kSectionBlocks; ++i) {
    // Add supplies bits 8 to 11 of the id: a byte of 1 with an Add nibble of 1 is id 257. With
    // data 3 the key is 257 * 16 + 3 = 4115.
    const unsigned id = static_cast<unsigned char>(ids[i]) + (add_nibbles ? nibble(add_nibbles, i) << 8 : 0u);
    const unsigned meta = data_nibbles ? nibble(data_nibbles, i) : 0u;
    const auto key = static_cast<std::uint16_t>(id << 4 | meta);
    std::uint16_t slot = legacy_slots_[key];
    if (slot == 0) {
      auto name = legacy_block_name(static_cast<std::uint16_t>(id), static_cast<std::uint8_t>(meta));
      if (!name) return fail(std::move(name.error()));
      out.palette.push_back(std::move(*name));
      // Slots hold the palette position plus one, because zero is taken for unseen; the
      // subtraction below undoes it. A section has at most 4,096 different keys, so the number
      // fits in 16 bits.
      slot = static_cast<std::uint16_t>(out.palette.size());
      legacy_slots_[key] = slot;
      // Recorded together with the slot, since the next call clears the slots through this list
      // and a missed key would keep a stale position.
      legacy_used_.push_back(key);
    }
    out.indices[i] = static_cast<std::uint16_t>(slot - 1);
  }
  return ok();
}

}  // namespace quendari::worlds
