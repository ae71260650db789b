/*
 * Writes small sets of chunks into a temporary directory, reads boxes from them and compares
 * blocks, versions, progress, errors and block entities. The layout test stores the same generated
 * blocks in four chunk formats and checks each reading position by position against the generator.
 * The other tests fill sections with a single block and vary what surrounds it: absent chunks, a
 * damaged section, a cancel, and block entities up to their limits. SelectionVolume is tested only
 * through read_selection_blocks.
 */
#include "worlds/selection_blocks.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.hpp"
#include "worlds/block_entity_collector.hpp"
#include "worlds/block_test_support.hpp"
#include "worlds/cancellation.hpp"
#include "worlds/legacy_blocks.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;

// Seventeen numeric blocks (so a section's palette needs five bits), stairs
// among them, whose table texts list properties out of key order.
const std::vector<LegacyBlock> kBlocks = {
    {0, 0},  {1, 0},  {1, 1},  {3, 0},  {5, 0},  {12, 0}, {17, 4},  {17, 8},  {35, 14},
    {53, 0}, {53, 5}, {2, 0},  {4, 0},  {7, 0},  {13, 0}, {24, 0}, {64, 0},
};

// Picks a block from the coordinates alone, so the writer and the check agree without stored data.
// The casts to unsigned make negative coordinates and overflow wrap in a defined way. (0, 0, 0)
// hashes to 0 and gives {0, 0}; (1, 0, 0) hashes to 73856093, which leaves 1 when divided by 17,
// and gives {1, 0}.
LegacyBlock block_at(int x, int y, int z) {
  const unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u ^ static_cast<unsigned>(z) * 83492791u;
  return kBlocks[h % kBlocks.size()];
}

// Dereferences the lookup unchecked, so each entry of kBlocks must be in the legacy table.
std::string table_text(LegacyBlock b) { return *legacy_block_name(b.id, b.data); }

// The text a modern chunk stores for the same block: properties by key.
std::string sorted_text(const std::string& text) {
  // For example, "[half=bottom,shape=outer_right,facing=east]" becomes
  // "[facing=east,half=bottom,shape=outer_right]". A text without a bracket has no properties and
  // comes back as it is. Otherwise the last character is taken to be the closing bracket and is
  // cut off with the first.
  const auto bracket = text.find('[');
  if (bracket == std::string::npos) return text;
  std::vector<std::string> props;
  std::string body = text.substr(bracket + 1, text.size() - bracket - 2);
  for (std::size_t at = 0; at <= body.size();) {
    // The last property has no comma after it; find's npos is then cut to the body's size, and the
    // next at lies past the end and stops the loop.
    const auto comma = std::min(body.find(',', at), body.size());
    props.push_back(body.substr(at, comma - at));
    at = comma + 1;
  }
  std::sort(props.begin(), props.end());
  std::string out = text.substr(0, bracket + 1);
  for (std::size_t i = 0; i < props.size(); ++i) out += (i ? "," : "") + props[i];
  return out + "]";
}

// The chunk formats to compare. The choice sets how sections are packed, which data version the
// chunk states, and whether it states one at all.
enum class Layout { Modern118, Spanning113, Whole116, Legacy };

// Sections 0 and 1 of chunk (cx, cz), palettes in order of first use.
std::vector<NbtValue> sections_of(Layout layout, int cx, int cz) {
  std::vector<NbtValue> out;
  for (int sy = 0; sy < 2; ++sy) {
    std::vector<LegacyBlock> legacy(4096);
    SectionBlocksSpec spec{sy, {}, std::vector<std::uint32_t>(4096)};
    for (int i = 0; i < 4096; ++i) {
      // Index i counts x fastest, then z, then y: 291 = 1 * 256 + 2 * 16 + 3 is x 3, y 1, z 2. The
      // reader's row copy relies on the same order.
      const LegacyBlock b = block_at(cx * 16 + (i & 15), sy * 16 + (i >> 8), cz * 16 + ((i >> 4) & 15));
      legacy[static_cast<std::size_t>(i)] = b;
      const std::string text = sorted_text(table_text(b));
      auto it = std::find(spec.palette.begin(), spec.palette.end(), text);
      if (it == spec.palette.end()) it = spec.palette.insert(spec.palette.end(), text);
      spec.indices[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(it - spec.palette.begin());
    }
    // Guards the test's own premise. With sixteen texts or fewer, four-bit indices would fill a
    // 64-bit word exactly, and packing across words would look the same as packing within them.
    // Legacy sections are built from the numeric blocks and don't use this palette.
    if (layout != Layout::Legacy) {
      EXPECT_EQ(spec.palette.size(), 17u);
    }
    switch (layout) {
      case Layout::Modern118: out.push_back(section_118(spec)); break;
      case Layout::Spanning113: out.push_back(section_113(spec, true)); break;
      case Layout::Whole116: out.push_back(section_113(spec, false)); break;
      case Layout::Legacy: out.push_back(section_legacy(sy, legacy)); break;
    }
  }
  return out;
}

void write_volume(const std::filesystem::path& dim, Layout layout) {
  std::vector<std::pair<std::pair<int, int>, NbtValue>> chunks;
  // Chunks -1 and 0 on both axes cover x and z from -16 to 15, so the box read below crosses zero
  // and no chunk in its range is missing.
  for (int cz = -1; cz <= 0; ++cz) {
    for (int cx = -1; cx <= 0; ++cx) {
      auto sections = sections_of(layout, cx, cz);
      NbtValue root = layout == Layout::Modern118   ? chunk_root(std::move(sections), 2975, false)
                      : layout == Layout::Whole116  ? chunk_root(std::move(sections), 2586, true)
                      : layout == Layout::Spanning113 ? chunk_root(std::move(sections), 2230, true)
                                                      : chunk_root(std::move(sections), std::nullopt, true);
      chunks.push_back({{cx, cz}, std::move(root)});
    }
  }
  write_chunks(dim, chunks);
}

// Spans 11 + 14 + 1 = 26 by x, 40 - 3 + 1 = 38 by y and 15 + 5 + 1 = 21 by z. It cuts through
// chunks and sections at its low edges and reaches above the highest stored section.
constexpr Bounds kBox{-14, 11, 3, 40, -5, 15};

TEST(SelectionBlocks, EveryLayoutReadsToTheSameBlocks) {
  std::vector<SelectionBlocks> read;
  for (Layout layout : {Layout::Modern118, Layout::Spanning113, Layout::Whole116, Layout::Legacy}) {
    fakes::TempDir dim;
    write_volume(dim.path(), layout);
    ProgressSink sink;
    // Starts from version 100, low enough to show the difference: reading legacy sections raises
    // it to 1631, while the other layouts leave it alone.
    auto blocks = read_selection_blocks(dim.path(), kBox, 100, false, nullptr, sink.progress);
    ASSERT_TRUE(blocks) << blocks.error();
    EXPECT_EQ(blocks->width, 26u);
    EXPECT_EQ(blocks->height, 38u);
    EXPECT_EQ(blocks->length, 21u);
    EXPECT_EQ(blocks->missing_chunks, 0u);
    EXPECT_EQ(blocks->data_version, layout == Layout::Legacy ? 1631 : 100);
    EXPECT_EQ(sink.events.size(), 4u);
    EXPECT_EQ(sink.events.back()["label"], "读取并导出存档");
    EXPECT_EQ(sink.events.back()["current"], 4);
    EXPECT_EQ(sink.events.back()["total"], 4);
    // Every position against the generator; above height 31 no section: air.
    for (int y = kBox.min_y; y <= kBox.max_y; ++y) {
      for (int z = kBox.min_z; z <= kBox.max_z; ++z) {
        for (int x = kBox.min_x; x <= kBox.max_x; ++x) {
          // The literals 21 and 26 are the box's length and width. World position (0, 3, 0) is 14
          // along x and 5 along z, so it is found at 5 * 26 + 14 = 144.
          const auto at = static_cast<std::size_t>(((y - kBox.min_y) * 21 + (z - kBox.min_z)) * 26 + (x - kBox.min_x));
          const std::string stored = table_text(block_at(x, y, z));
          const std::string expected = y > 31 ? "minecraft:air" : layout == Layout::Legacy ? stored : sorted_text(stored);
          ASSERT_EQ(blocks->palette[blocks->blocks[at]], expected) << x << " " << y << " " << z;
        }
      }
    }
    read.push_back(std::move(*blocks));
  }
  // The first layout read is the reference. Equal index grids mean that each layout also adds its
  // palette texts in the same order, so the palettes need only their properties sorted before they
  // are compared.
  for (std::size_t i = 1; i < read.size(); ++i) {
    EXPECT_EQ(read[i].blocks, read[0].blocks);
    auto palette = read[i].palette;
    for (auto& text : palette) text = sorted_text(text);
    EXPECT_EQ(palette, read[0].palette);
    EXPECT_EQ(palette.size(), 17u);  // air is one of the seventeen
  }
  // The legacy texts keep the table's order of properties.
  EXPECT_NE(std::find(read[3].palette.begin(), read[3].palette.end(),
                      "minecraft:oak_stairs[half=bottom,shape=outer_right,facing=east]"),
            read[3].palette.end());
  // A starting data version above 1631 stays.
  fakes::TempDir dim;
  write_volume(dim.path(), Layout::Legacy);
  ProgressSink sink;
  EXPECT_EQ(read_selection_blocks(dim.path(), kBox, 3000, false, nullptr, sink.progress)->data_version, 3000);
}

// A section of one text: the palette has a single entry and all 4096 indices point to it.
SectionBlocksSpec uniform(int y, const std::string& text) { return {y, {text}, std::vector<std::uint32_t>(4096, 0)}; }

TEST(SelectionBlocks, BoxOutcomes) {
  fakes::TempDir dim;
  // Chunk (0, 0) stone at heights 0-15; chunk (1, 0) absent; chunk (2, 0)
  // stone with a damaged section at 80-95.
  auto damaged = section_118(uniform(5, "minecraft:stone"));
  // The section is built whole and then spoiled by replacing the first entry of block_states with
  // an empty list; reading it is expected to give kPaletteSizeInvalid.
  std::get<NbtCompound>(formats::nbt_get(damaged, "block_states")->data).entries[0].value = list_of({});
  write_chunks(dim.path(), {{{0, 0}, chunk_root({section_118(uniform(0, "minecraft:stone"))}, 3465, false)},
                            {{2, 0}, chunk_root({section_118(uniform(0, "minecraft:stone")), damaged}, 3465, false)},
                            {{0, 1}, chunk_root({section_118(uniform(0, "minecraft:cave_air"))}, 3465, false)}});
  ProgressSink sink;
  auto read = [&](Bounds b) { return read_selection_blocks(dim.path(), b, 0, false, nullptr, sink.progress); };

  // The box covers chunks 0 and 1 along x. The absent one leaves its half as air and is only
  // counted, so 16 * 4 * 16 = 1024 of the 2048 positions are stone.
  auto two = read({0, 31, 0, 3, 0, 15});
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->missing_chunks, 1u);
  EXPECT_EQ(two->palette, (std::vector<std::string>{"minecraft:air", "minecraft:stone"}));
  EXPECT_EQ(std::count(two->blocks.begin(), two->blocks.end(), 1u), 16 * 4 * 16);

  // The box ends at height 3, but sections are decoded before their heights are compared with it,
  // so the damaged one fails the whole reading.
  EXPECT_EQ(read({32, 40, 0, 3, 0, 3}).error(), kPaletteSizeInvalid);  // the damage lies above the box
  // These coordinates fall in chunks that were never written; absence alone leads to the all-air
  // error, not to a reading error.
  EXPECT_EQ(read({100, 140, 0, 3, 100, 140}).error(), kSelectionAllAir);
  // Cave air has a palette entry of its own, so this shows that the all-air test goes by the
  // block's kind and not by index 0.
  EXPECT_EQ(read({0, 3, 0, 3, 16, 20}).error(), kSelectionAllAir);  // cave air only
  EXPECT_EQ(read({0, 3, 20, 30, 0, 3}).error(), kSelectionAllAir);  // above every section
  EXPECT_EQ(read({0, 3, -2049, 3, 0, 3}).error(), kSelectionHeight);
}

TEST(SelectionBlocks, CancelShowsAfterAtMostOneChunk) {
  fakes::TempDir dim;
  std::vector<std::pair<std::pair<int, int>, NbtValue>> chunks;
  for (int cx = 0; cx < 4; ++cx) chunks.push_back({{cx, 0}, chunk_root({section_118(uniform(0, "minecraft:stone"))}, 3465, false)});
  write_chunks(dim.path(), chunks);
  ProgressSink sink;
  auto cancel = runtime::make_cancel_flag();
  // The sink sets the flag during the first progress report, which comes after chunk 0 is merged.
  // The check at the top of the next round then stops the loop, leaving one event out of a
  // possible four.
  sink.app.add_sink([&](const std::string&, const nlohmann::ordered_json&) { cancel->store(true); });
  auto r = read_selection_blocks(dim.path(), {0, 63, 0, 3, 0, 3}, 0, false, cancel, sink.progress);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kExportCancelled);
  EXPECT_EQ(sink.events.size(), 1u);
}

// Scatters the coordinates around the id and puts any extra entries before y and z, so a collector
// that relied on the order of keys would fail.
NbtValue tile(const std::string& id, int x, int y, int z, std::vector<NbtEntry> extra = {}) {
  std::vector<NbtEntry> e{{"x", NbtValue(std::int32_t{x})}, {"id", NbtValue(id)}};
  for (auto& entry : extra) e.push_back(std::move(entry));
  e.push_back({"y", NbtValue(std::int32_t{y})});
  e.push_back({"z", NbtValue(std::int32_t{z})});
  return compound(std::move(e));
}

TEST(SelectionBlocks, BlockEntitiesInStructureForm) {
  fakes::TempDir dim;
  NbtValue items = list_of({compound({{"Slot", NbtValue(std::int8_t{0})}, {"id", NbtValue(std::string("minecraft:apple"))}})});
  // The second chest is stored in the same chunk, but x 30 lies outside the box, so two of the
  // three entities remain.
  std::vector<NbtValue> tiles{tile("Chest", 5, 6, 7, {{"Items", items}}), tile("Chest", 30, 6, 7),
                              tile("minecraft:furnace", 4, 4, 4)};
  write_chunks(dim.path(), {{{0, 0}, chunk_root({section_legacy(0, std::vector<LegacyBlock>(4096, {1, 0}))}, 1343,
                                                 true, tiles)}});
  ProgressSink sink;
  const Bounds box{2, 10, 1, 9, 3, 12};
  auto r = read_selection_blocks(dim.path(), box, 0, true, nullptr, sink.progress);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->block_entities.size(), 2u);
  const auto& chest = std::get<NbtCompound>(r->block_entities[0].data).entries;
  // The old x, y, z and id entries are gone; the chest's own data stays in front, with Id and Pos
  // added after it.
  ASSERT_EQ(chest.size(), 3u);
  EXPECT_EQ(chest[0].name, "Items");
  // The apple's nested id must survive: only the keys at the top level are rewritten.
  EXPECT_EQ(chest[0].value, items);
  EXPECT_EQ(chest[1].name, "Id");
  EXPECT_EQ(chest[1].value, NbtValue(std::string("minecraft:chest")));
  EXPECT_EQ(chest[2].name, "Pos");
  // Positions count from the box's low corner: (5 - 2, 6 - 1, 7 - 3) = (3, 5, 4).
  EXPECT_EQ(chest[2].value, NbtValue(formats::NbtIntArray{{3, 5, 4}}));
  EXPECT_EQ(*formats::nbt_as_string(formats::nbt_get(r->block_entities[1], "Id")), "minecraft:furnace");
  // Not wanted: none collected.
  EXPECT_TRUE(read_selection_blocks(dim.path(), box, 0, false, nullptr, sink.progress)->block_entities.empty());

  EXPECT_EQ(schematic_block_entity_id("MobSpawner"), "minecraft:mob_spawner");
  // A legacy id need not resemble its new one, so a rule that only changed the spelling would not
  // do.
  EXPECT_EQ(schematic_block_entity_id("Cauldron"), "minecraft:brewing_stand");
  // An id that can't be translated fails the reading instead of being dropped. "chest" is refused
  // although "Chest" is accepted, so the match depends on case.
  for (const std::string bad : {"Beacon", "", "chest"}) {
    fakes::TempDir other;
    write_chunks(other.path(), {{{0, 0}, chunk_root({section_118(uniform(0, "minecraft:stone"))}, 3465, false,
                                                     {tile(bad, 5, 6, 7)})}});
    EXPECT_EQ(read_selection_blocks(other.path(), box, 0, true, nullptr, sink.progress).error(), kLegacyBlockEntity);
  }
}

TEST(SelectionBlocks, BlockEntityCountAndSizeLimits) {
  const Bounds box{0, 15, 0, 31, 0, 15};
  auto with_tiles = [&](std::size_t count) {
    fakes::TempDir dim;
    std::vector<NbtValue> tiles;
    // Gives each entity its own position: x changes fastest, then z, then y. Number 4096 becomes
    // (0, 16, 0), still inside the box, so the failure at 4097 comes from the count and not from a
    // duplicate or an outside position.
    for (std::size_t i = 0; i < count; ++i) tiles.push_back(tile("minecraft:chest", int(i % 16), int(i / 256 % 32), int(i / 16 % 16)));
    write_chunks(dim.path(), {{{0, 0}, chunk_root({section_118(uniform(0, "minecraft:stone"))}, 3465, false, tiles)}});
    ProgressSink sink;
    auto r = read_selection_blocks(dim.path(), box, 0, true, nullptr, sink.progress);
    return r ? std::to_string(r->block_entities.size()) : r.error();
  };
  EXPECT_EQ(with_tiles(4096), "4096");
  EXPECT_EQ(with_tiles(4097), kTooManyBlockEntities);

  // 6 MiB of block entity per chunk: two chunks stay below 16 MiB, three pass it.
  auto with_big = [&](int chunks) {
    fakes::TempDir dim;
    std::vector<std::pair<std::pair<int, int>, NbtValue>> list;
    for (int cx = 0; cx < chunks; ++cx) {
      // Arrays stay below the chunk reader's 1,000,000 elements.
      formats::NbtLongArray payload;
      // 6 MiB at 8 bytes per element makes 786,432 elements.
      payload.items.resize(6 * 1024 * 1024 / 8);
      list.push_back({{cx, 0}, chunk_root({section_118(uniform(0, "minecraft:stone"))}, 3465, false,
                                          {tile("minecraft:chest", cx * 16, 0, 0, {{"Blob", NbtValue(std::move(payload))}})})});
    }
    write_chunks(dim.path(), list);
    ProgressSink sink;
    // The box grows with the number of chunks, so the entity at x = cx * 16 is inside it for each
    // of them.
    auto r = read_selection_blocks(dim.path(), {0, 16 * chunks - 1, 0, 3, 0, 3}, 0, true, nullptr, sink.progress);
    return r ? std::to_string(r->block_entities.size()) : r.error();
  };
  EXPECT_EQ(with_big(2), "2");
  // Three times 6 MiB is 18 MiB. No chunk passes the limit by itself, so the size must be added up
  // over the whole reading; the error is the same as for too many entities.
  EXPECT_EQ(with_big(3), kTooManyBlockEntities);
}

}  // namespace
}  // namespace quendari::worlds
