/*
 * Pins the schematic encoder at byte level and by reading its output back with the NBT reader.
 * Separate cases fix the varint packing and the modified UTF-8 conversion that the encoder applies
 * to the name. The document test then checks entry order, tag kinds and values, and counts how
 * often the callback runs.
 */
#include "formats/sponge_schematic.hpp"

#include <gtest/gtest.h>

#include "formats/modified_utf8.hpp"
#include "formats/nbt_reader.hpp"
#include "tests/fakes/nbt_builder.hpp"

namespace quendari::formats {
namespace {

// Copies the signed bytes into unsigned ones so that expectations can be written as plain hex.
std::vector<std::uint8_t> varint(std::uint32_t v) {
  std::vector<std::int8_t> out;
  append_varint(out, v);
  return {out.begin(), out.end()};
}

TEST(SpongeSchematic, IndicesAreSevenBitGroupsLowFirst) {
  EXPECT_EQ(varint(0), (std::vector<std::uint8_t>{0x00}));
  EXPECT_EQ(varint(127), (std::vector<std::uint8_t>{0x7F}));
  EXPECT_EQ(varint(128), (std::vector<std::uint8_t>{0x80, 0x01}));
  EXPECT_EQ(varint(300), (std::vector<std::uint8_t>{0xAC, 0x02}));
  // 16,383 is 127 + 127 * 128, the largest value two groups can hold; one more needs a third byte.
  EXPECT_EQ(varint(16383), (std::vector<std::uint8_t>{0xFF, 0x7F}));
  EXPECT_EQ(varint(16384), (std::vector<std::uint8_t>{0x80, 0x80, 0x01}));
}

TEST(ModifiedUtf8, UnitsOfUtf16OneByOne) {
  EXPECT_EQ(to_modified_utf8("World 1"), "World 1");
  // The explicit length keeps the NUL inside the view. The expected literal is split because the
  // hex escape would otherwise take in the b.
  EXPECT_EQ(to_modified_utf8(std::string_view("a\0b", 3)), std::string("a\xC0\x80" "b"));
  EXPECT_EQ(to_modified_utf8("é世"), "é世");
  // U+1F600 is the surrogate pair D83D DE00, three bytes each.
  EXPECT_EQ(to_modified_utf8("\xF0\x9F\x98\x80"), "\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(to_modified_utf8("x\xF0\x9F\x98\x80").size(), 7u);
  // Ill-formed input is read as U+FFFD.
  EXPECT_EQ(to_modified_utf8("\xFF"), "\xEF\xBF\xBD");
}

TEST(SpongeSchematic, DocumentHoldsTheEntriesInOrder) {
  const std::vector<std::string> palette = {"minecraft:air", "minecraft:stone"};
  std::vector<std::uint32_t> blocks(300, 1);
  blocks[0] = 0;
  const std::vector<NbtValue> entities = {NbtValue(NbtCompound({{"Id", NbtValue(std::string("minecraft:chest"))}}))};
  SchematicBlocks doc{3465, 10, 3, 10, palette, blocks, entities, "存档\xF0\x9F\x98\x80", 1'700'000'000'000};
  int checks = 0;
  auto encoded = encode_sponge_schematic(doc, [&] { ++checks; return ok(); });
  ASSERT_TRUE(encoded) << encoded.error();
  EXPECT_EQ(checks, 1);
  // Compound tag 0x0A, a two-byte big-endian name length of 9, then the nine letters: 12 bytes.
  ASSERT_EQ(encoded->substr(0, 12), std::string("\x0A\x00\x09Schematic", 12));
  auto root = read_nbt_root(*encoded, encoded->size());
  ASSERT_TRUE(root) << root.error();
  const auto& entries = std::get<NbtCompound>(root->value.data).entries;
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Version", "DataVersion", "Width", "Height", "Length", "Offset", "PaletteMax",
                                             "Palette", "BlockData", "BlockEntities", "Entities", "Metadata"}));
  EXPECT_EQ(nbt_get(root->value, "Width")->kind(), NbtKind::Short);
  EXPECT_EQ(*nbt_get(root->value, "Offset"), NbtValue(NbtIntArray{{0, 0, 0}}));
  const auto& data = std::get<NbtByteArray>(nbt_get(root->value, "BlockData")->data).items;
  // Both palette indices are below 128, so each position takes one byte.
  EXPECT_EQ(data.size(), 300u);
  EXPECT_EQ(std::get<NbtList>(nbt_get(root->value, "BlockEntities")->data).items, entities);
  const auto& empty = std::get<NbtList>(nbt_get(root->value, "Entities")->data);
  EXPECT_EQ(empty.element_tag, 10);
  EXPECT_TRUE(empty.items.empty());
  const auto* name = nbt_get(*nbt_get(root->value, "Metadata"), "Name");
  EXPECT_EQ(std::get<std::string>(name->data), "存档\xED\xA0\xBD\xED\xB8\x80");
  // Two characters of three bytes each plus six for the surrogate pair; plain UTF-8 would give 10.
  EXPECT_EQ(std::get<std::string>(name->data).size(), 12u);

  // Checks before index 0 and every 4,096th after it; a failure ends it.
  std::vector<std::uint32_t> many(8193, 1);
  doc.blocks = many;
  checks = 0;
  EXPECT_TRUE(encode_sponge_schematic(doc, [&] { ++checks; return ok(); }));
  // With 8,193 indices the checks fall at 0, 4,096 and 8,192. The box sizes still describe 300
  // blocks, which the encoder does not compare.
  EXPECT_EQ(checks, 3);
  checks = 0;
  auto stopped = encode_sponge_schematic(doc, [&]() -> Status {
    // Fails at index 4,096, after the first batch was packed.
    if (++checks == 2) return fail("停");
    return ok();
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "停");
}

}  // namespace
}  // namespace quendari::formats
