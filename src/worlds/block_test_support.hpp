/*
 * Builds chunk NBT from short block descriptions and writes it into region files, so that readers
 * can be tested against the three storage layouts. A section helper turns a palette and indices,
 * or numeric ids, into one section; chunk_root() wraps the sections with the keys of the chosen
 * layout, and write_chunks() encodes the roots and places them by chunk position. The caller must
 * pair a section helper with the matching data version and root form, since nothing here compares
 * them. ProgressSink stands apart and records the progress events of a job.
 */
#pragma once
// Chunks for the block-volume tests: the same blocks written in the 1.18, the
// 1.13-1.17 or the pre-1.13 layout through our NBT writer into region files
// of the region builder.
#include <bit>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/nbt_value.hpp"
#include "formats/nbt_writer.hpp"
#include "formats/region_chunk.hpp"
#include "platform/headless_app.hpp"
#include "state/app_state.hpp"
#include "tests/fakes/region_builder.hpp"
#include "worlds/archive_export.hpp"

namespace quendari::worlds::testing {

using formats::NbtCompound;
using formats::NbtEntry;
using formats::NbtKind;
using formats::NbtList;
using formats::NbtValue;

inline NbtValue compound(std::vector<NbtEntry> entries) { return NbtValue(NbtCompound(std::move(entries))); }

// The kind is given separately because an empty list has no item to take it from.
inline NbtValue list_of(std::vector<NbtValue> items, NbtKind kind = NbtKind::Compound) {
  NbtList list(kind);
  list.items = std::move(items);
  return NbtValue(std::move(list));
}

// A palette entry from a block-state text: "name[k=v,...]" with the
// properties stored in reverse order, so readers must sort them.
inline NbtValue palette_entry(const std::string& state) {
  const auto bracket = state.find('[');
  std::vector<NbtEntry> entries{{"Name", NbtValue(state.substr(0, bracket))}};
  if (bracket != std::string::npos) {
    std::vector<NbtEntry> props;
    // Drops both brackets: for "a[b=c]" the bracket is at 1 and the size is 6, so 3 characters
    // from position 2 remain, "b=c". The text must end with the closing bracket.
    std::string body = state.substr(bracket + 1, state.size() - bracket - 2);
    std::size_t at = 0;
    // The last pair has no comma after it, so its end is the body size and the next start is one
    // past that, which ends the loop.
    while (at <= body.size()) {
      const auto comma = std::min(body.find(',', at), body.size());
      const auto pair = body.substr(at, comma - at);
      const auto eq = pair.find('=');
      // Inserting at the front is what reverses the order: "a=1,b=2" is stored as b, then a.
      props.insert(props.begin(), NbtEntry{pair.substr(0, eq), NbtValue(pair.substr(eq + 1))});
      at = comma + 1;
    }
    entries.push_back({"Properties", compound(std::move(props))});
  }
  return compound(std::move(entries));
}

// Bits for the largest index, but at least 4: 16 entries need bit_width(15) = 4 and 17 need
// bit_width(16) = 5. The palette must not be empty, or the subtraction wraps.
inline unsigned bits_for(std::size_t palette_size) {
  return std::max(4u, static_cast<unsigned>(std::bit_width(palette_size - 1)));
}

// 4,096 indices packed as the game does: `spanning` back to back across
// words (data version 2528 and lower), else whole values per word.
inline std::vector<std::int64_t> pack(const std::vector<std::uint32_t>& indices, std::size_t palette_size,
                                      bool spanning) {
  const unsigned b = bits_for(palette_size);
  std::vector<std::uint64_t> words;
  if (spanning) {
    // 4,096 values of b bits fill exactly 64 * b words, for example 320 words at 5 bits.
    words.assign(64 * b, 0);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const std::size_t bit = i * b;
      words[bit / 64] |= std::uint64_t{indices[i]} << (bit % 64);
      // A value that crosses a word boundary leaves its upper bits to the next word. At 5 bits,
      // value 12 starts at bit 60: four bits go into word 0 and the fifth into bit 0 of word 1.
      if (bit % 64 + b > 64) words[bit / 64 + 1] |= std::uint64_t{indices[i]} >> (64 - bit % 64);
    }
  } else {
    // Whole values per word leave the rest of the word unused. At 5 bits that is 12 values and 4
    // spare bits, so 4,096 values take 342 words, rounded up, and value 13 starts at bit 5 of word
    // 1.
    const std::size_t per = 64 / b;
    words.assign((4096 + per - 1) / per, 0);
    for (std::size_t i = 0; i < indices.size(); ++i) words[i / per] |= std::uint64_t{indices[i]} << (b * (i % per));
  }
  std::vector<std::int64_t> out;
  for (auto w : words) out.push_back(static_cast<std::int64_t>(w));
  return out;
}

// One section's blocks as block-state texts in section order (y, z, x).
struct SectionBlocksSpec {
  std::int32_t y = 0;
  std::vector<std::string> palette;
  std::vector<std::uint32_t> indices;  // 4,096
};

// Keeps the order of the texts, because the section's indices count positions in this list.
inline NbtValue palette_list(const std::vector<std::string>& palette) {
  std::vector<NbtValue> items;
  for (const auto& s : palette) items.push_back(palette_entry(s));
  return list_of(std::move(items));
}

// 1.18 and later: block_states { palette, data }.
inline NbtValue section_118(const SectionBlocksSpec& s) {
  std::vector<NbtEntry> states{{"palette", palette_list(s.palette)}};
  // With a single palette entry the data key is left out, so readers must take all blocks as index
  // 0.
  if (s.palette.size() > 1) states.push_back({"data", NbtValue(formats::NbtLongArray{pack(s.indices, s.palette.size(), false)})});
  return compound({{"Y", NbtValue(static_cast<std::int8_t>(s.y))}, {"block_states", compound(std::move(states))}});
}

// 1.13 to 1.17: Palette and BlockStates beside Y.
inline NbtValue section_113(const SectionBlocksSpec& s, bool spanning) {
  return compound({{"Y", NbtValue(static_cast<std::int8_t>(s.y))},
                   {"Palette", palette_list(s.palette)},
                   {"BlockStates", NbtValue(formats::NbtLongArray{pack(s.indices, s.palette.size(), spanning)})}});
}

// Before 1.13: Blocks, Data (and Add) nibble arrays.
struct LegacyBlock {
  // Up to 12 bits: the low 8 go to Blocks and the upper 4 to Add.
  std::uint16_t id = 0;
  std::uint8_t data = 0;
};
// `blocks` must hold at least 4,096 entries. Without `with_add` the upper id bits are lost, so id
// 257 would read back as 1.
inline NbtValue section_legacy(std::int32_t y, const std::vector<LegacyBlock>& blocks, bool with_add = false) {
  formats::NbtByteArray ids, data, add;
  ids.items.resize(4096);
  data.items.resize(2048);
  add.items.resize(2048);
  for (std::size_t i = 0; i < 4096; ++i) {
    ids.items[i] = static_cast<std::int8_t>(blocks[i].id & 0xFF);
    auto put = [&](formats::NbtByteArray& a, unsigned v) {
      auto& byte = a.items[i / 2];
      // Replaces one half of the byte and keeps the other: odd positions use the high half, so
      // putting 9 at i = 1 turns 0x05 into 0x95. The cast to unsigned char stops a negative byte
      // from spreading its sign bit. `v` must fit in 4 bits.
      byte = static_cast<std::int8_t>((i % 2) ? (static_cast<unsigned char>(byte) & 0x0F) | (v << 4)
                                              : (static_cast<unsigned char>(byte) & 0xF0) | v);
    };
    put(data, blocks[i].data);
    put(add, static_cast<unsigned>(blocks[i].id >> 8));
  }
  std::vector<NbtEntry> e{{"Y", NbtValue(static_cast<std::int8_t>(y))},
                          {"Blocks", NbtValue(std::move(ids))},
                          {"Data", NbtValue(std::move(data))}};
  if (with_add) e.push_back({"Add", NbtValue(std::move(add))});
  return compound(std::move(e));
}

// A chunk root: 1.18 puts sections at the root, older layouts inside Level.
inline NbtValue chunk_root(std::vector<NbtValue> sections, std::optional<std::int32_t> data_version, bool in_level,
                           std::vector<NbtValue> block_entities = {}) {
  const char* sections_key = in_level ? "Sections" : "sections";
  const char* entities_key = in_level ? "TileEntities" : "block_entities";
  std::vector<NbtEntry> data{{sections_key, list_of(std::move(sections))}};
  // An empty list leaves the key out altogether, which lets tests cover chunks that have no such
  // entry.
  if (!block_entities.empty()) data.push_back({entities_key, list_of(std::move(block_entities))});
  std::vector<NbtEntry> root;
  // Without a version the root has no DataVersion key; the version stays at the root even when the
  // rest goes inside Level.
  if (data_version) root.push_back({"DataVersion", NbtValue(*data_version)});
  if (in_level) {
    root.push_back({"Level", compound(std::move(data))});
  } else {
    for (auto& entry : data) root.push_back(std::move(entry));
  }
  return compound(std::move(root));
}

// Writes chunks into the dimension's region files (zlib, as the game does).
inline void write_chunks(const std::filesystem::path& dimension,
                         const std::vector<std::pair<std::pair<int, int>, NbtValue>>& chunks) {
  // Chunks are grouped by region file name first, so neighbours that share a region end up in one
  // file, written once after all of them are placed.
  std::map<std::string, fakes::RegionBytes> regions;
  for (const auto& [pos, root] : chunks) {
    std::string doc;
    if (!formats::write_nbt_document(doc, "", root)) throw std::runtime_error("chunk document");
    regions[formats::region_file_name(pos.first, pos.second)].chunk(
        formats::region_entry_index(pos.first, pos.second), 2, fakes::zlib_bytes(doc));
  }
  for (const auto& [name, bytes] : regions) bytes.write(dimension / "region" / name);
}

// Job events of one test application.
struct ProgressSink {
  // The order of the members matters: `progress` is built from `app`, so `app` must be declared
  // before it.
  platform::HeadlessApp app;
  std::vector<nlohmann::json> events;
  ExportProgress progress{app, "job-1", system_clock()};
  ProgressSink() {
    app.manage(std::make_shared<state::AppState>());
    // The callback keeps `this`, so the object must stay where it was built. Other events are
    // ignored, and the payload goes through text to turn ordered JSON into plain JSON.
    app.add_sink([this](const std::string& name, const nlohmann::ordered_json& payload) {
      if (name == "job-progress") events.push_back(nlohmann::json::parse(payload.dump()));
    });
  }
};

}  // namespace quendari::worlds::testing
