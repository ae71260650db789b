/*
 * Feeds small documents built in memory to parse_schematic and compares palettes, slots, colours
 * and counts, or the exact error text. The Sponge, MCEdit and Litematica readers are tested in
 * turn, followed by the steps that come after them: face counting, the block limit and the
 * thumbnail. Block numbers in a file are not the slots in the result: slot 0 is air, and other
 * names take slots from 1. The parser reads its limits from the thread, so tests that need other
 * bounds set them with ScopedPreviewLimits for a scope.
 */
#include "schematics/schematic_reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "formats/nbt_writer.hpp"
#include "schematics/preview_limits.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/schematic_documents.hpp"
#include "worlds/block_colors.hpp"

namespace quendari::schematics {
namespace {

using fakes::LitematicRegion;
using fakes::McEditDocument;
using fakes::NbtBytes;
using fakes::SpongeDocument;
using namespace std::string_literals;

// Success becomes a fixed marker, so one table can hold both accepted and refused input, and an
// unexpected success is readable in the mismatch.
std::string failure(std::string_view bytes, std::string_view kind = "schem") {
  auto parsed = parse_schematic(bytes, kind);
  return parsed ? std::string("(parsed)") : parsed.error();
}

// gtest's ASSERT macros cannot be used in a function that returns a value, so a failure is
// recorded with EXPECT and an empty record is returned to the caller.
ParsedSchematic parsed(std::string_view bytes) {
  auto result = parse_schematic(bytes, "schem");
  EXPECT_TRUE(result) << result.error();
  return result ? std::move(*result) : ParsedSchematic{};
}

// The high byte keeps the colour of a real block different from 0, which means empty.
std::uint32_t color_of(std::string_view name) { return worlds::block_map_color(name) | 0xFF000000u; }

// A 2 × 1 × 2 build: stone, air, dirt, stone.
SpongeDocument two_by_two(int version, bool wrapped = false) {
  SpongeDocument d;
  d.version = version;
  d.wrapped = wrapped;
  d.dims = {2, 1, 2};
  // The numbers are sparse and out of order on purpose: a reader that used them as slots would
  // fail. 200 is above 127 and so takes two varint bytes, C8 01.
  d.palette = {{"minecraft:stone", 5}, {"minecraft:air", 0}, {"minecraft:dirt", 200}};
  d.values = {5, 0, 200, 5};
  return d;
}

TEST(SpongeReader, EveryVersionAndTheWrappedFormReadTheSameBlocks) {
  for (const auto& [what, document] : std::vector<std::pair<std::string, SpongeDocument>>{
           {"v1", two_by_two(1)}, {"v2", two_by_two(2)}, {"v3", two_by_two(3)}, {"wrapped v2", two_by_two(2, true)}}) {
    // Packed with gzip here, while the other Sponge tests pass bare bytes, so both forms have to
    // be accepted.
    auto p = parsed(fakes::gzip_bytes(fakes::sponge_bytes(document)));
    EXPECT_EQ(p.format, "Sponge v" + std::to_string(document.version)) << what;
    EXPECT_EQ(p.palette, (std::vector<std::string>{"minecraft:air", "minecraft:stone", "minecraft:dirt"})) << what;
    // Stone (5) gets slot 1, air (0) folds into slot 0 and dirt (200) gets slot 2, so 5, 0, 200, 5
    // reads as 1, 0, 2, 1.
    EXPECT_EQ(p.blocks, (std::vector<std::uint16_t>{1, 0, 2, 1})) << what;
    EXPECT_EQ(p.colors, (std::vector<std::uint32_t>{color_of("minecraft:stone"), 0, color_of("minecraft:dirt"),
                                                     color_of("minecraft:stone")}))
        << what;
    EXPECT_EQ(p.block_count, 3u) << what;
    EXPECT_EQ(p.dims, (std::array<std::uint32_t, 3>{2, 1, 2})) << what;
    EXPECT_FALSE(p.thumbnail.empty()) << what;
  }
}

TEST(SpongeReader, RefusesWhatItCannotReadExactly) {
  // A v3 file whose blocks say "BlockData", as v2 does.
  std::string v3_wrong = fakes::sponge_bytes(two_by_two(3));
  // Renames the array tag in place: type 07, a two-byte name length, then the name, 7 bytes in
  // all. The literals are split because D and B are hex digits and would be read as part of the
  // escape before them. The s suffix keeps the zero bytes, at which a plain C string would end.
  v3_wrong.replace(v3_wrong.find("\x07\x00\x04" "Data"s), 7, "\x07\x00\x09" "BlockData"s);

  auto version4 = two_by_two(2);
  version4.version = 4;
  // The two width cases separate the type check from the range check: an Int tag counts as no
  // width at all, while a Short of -1 is found and then refused as a size.
  auto width_int = NbtBytes().root("Schematic").entry(3, "Version").i32(2).entry(3, "Width").i32(-1).end().str();
  auto width_short = fakes::sponge_bytes(SpongeDocument{.dims = {-1, 1, 1}});
  auto duplicate = two_by_two(2);
  // Gives dirt the number stone already has, so a block with value 5 would be ambiguous.
  duplicate.palette[2].second = 5;
  // The palette limit is inclusive: numbers 0 to 4,095 fill it exactly, and one more entry is
  // refused. A single block keeps the rest of the document small.
  SpongeDocument full{.dims = {1, 1, 1}, .palette = {}, .values = {0}};
  for (int i = 0; i < 4'096; ++i) full.palette.emplace_back("minecraft:b" + std::to_string(i), i);
  auto over = full;
  over.palette.emplace_back("minecraft:extra", 4'096);
  auto unknown = two_by_two(2);
  // 7 is a well-formed value, but the palette only has 5, 0 and 200.
  unknown.values[1] = 7;
  // Puts raw bytes into the block array, for data that a list of values cannot express. The
  // document is written with an empty array first. The first 12 bytes of `head` are the type, name
  // length and name; the four zero length bytes after them are replaced by the real length and the
  // data.
  const auto splice_data = [](SpongeDocument d, std::string data) {
    d.values = {};
    std::string bytes = fakes::sponge_bytes(d);
    const std::string head = "\x07\x00\x09" "BlockData\x00\x00\x00\x00"s;
    const auto at = bytes.find(head);
    std::string length = NbtBytes().i32(static_cast<std::int32_t>(data.size())).str();
    bytes.replace(at, head.size(), head.substr(0, 12) + length + data);
    return bytes;
  };
  // One block numbered 0, so the only valid data is a single zero byte; the splices below depart
  // from that.
  SpongeDocument one{.dims = {1, 1, 1}, .palette = {{"minecraft:stone", 0}}};

  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // A varint carries 7 bits a byte, so the fifth byte starts at bit 28. 0x0F there still fits 32
  // bits and gives 0xF0000000, a number that is merely missing from the palette, while 0x10 would
  // set bit 32 and overflows. Data that ends early gives the same message whether it stops between
  // values or inside one.
  const Case cases[] = {
      {"v3 with BlockData", v3_wrong, "原理图缺少方块数据。"},
      {"version 4", fakes::sponge_bytes(version4), "暂不支持 Sponge v4 格式，可导入保存但无法预览。"},
      {"Width as Int -1", width_int, "缺少原理图宽度"},
      {"Width as Short -1", width_short, "原理图任一边超过 512 格或尺寸无效，不生成预览。"},
      {"duplicate values", fakes::sponge_bytes(duplicate), "调色板存在重复编号，无法预览。"},
      {"4,096 entries", fakes::sponge_bytes(full), "(parsed)"},
      {"4,097 entries", fakes::sponge_bytes(over), "原理图调色板超过 4096 种方块或为空，无法预览。"},
      {"an unknown value", fakes::sponge_bytes(unknown), "方块引用了不存在的调色板编号"},
      {"a fifth byte of 16", splice_data(one, "\x80\x80\x80\x80\x10"s), "方块 varint 数据溢出。"},
      {"a fifth byte of 15", splice_data(one, "\x80\x80\x80\x80\x0F"s), "方块引用了不存在的调色板编号"},
      {"one byte too many", splice_data(one, "\x00\x00"s), "方块数据数量与原理图尺寸不一致。"},
      {"one value missing", splice_data(one, ""), "原理图方块数据不完整"},
      {"inside a varint", splice_data(one, "\x80"s), "原理图方块数据不完整"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.bytes), c.message) << c.what;
}

TEST(BlockNames, KeptAsGivenColouredNormalisedAndEmptyOnesFolded) {
  // "stone" and "minecraft:stone" keep a slot each but share a colour, since only the colour
  // lookup normalises the name. Structure void and cave air, the latter without its namespace,
  // both fold into slot 0.
  SpongeDocument d{.dims = {4, 1, 1},
                   .palette = {{"stone", 0}, {"minecraft:stone", 1}, {"minecraft:structure_void", 2}, {"cave_air", 3}},
                   .values = {0, 1, 2, 3}};
  auto p = parsed(fakes::sponge_bytes(d));
  EXPECT_EQ(p.palette, (std::vector<std::string>{"minecraft:air", "stone", "minecraft:stone"}));
  EXPECT_EQ(p.blocks, (std::vector<std::uint16_t>{1, 2, 0, 0}));
  EXPECT_EQ(p.colors[0], p.colors[1]);
  EXPECT_EQ(p.colors[0], color_of("minecraft:stone"));
  EXPECT_EQ(p.colors[2], 0u);
  EXPECT_EQ(p.block_count, 2u);

  // In turn: a capital letter, a trailing space, an empty name, and quotes inside the properties.
  for (const char* name : {"Stone", "minecraft:stone ", "", "minecraft:stone[facing=\"up\"]"}) {
    SpongeDocument bad{.palette = {{name, 0}}};
    EXPECT_EQ(failure(fakes::sponge_bytes(bad)), "原理图方块名称无效。") << name;
  }
}

TEST(McEditReader, AddBlocksNibblesLowFirstAndTheirExactLength) {
  // Five blocks: 0x101 (low nibble of byte 0), 0x202 (high nibble of byte 0), then 1, 1, 1.
  McEditDocument d{.dims = {5, 1, 1}, .ids = {0x101, 0x202, 1, 1, 1}, .data = {0, 0, 0, 0, 0}, .add_blocks = true};
  // The keys are decimal: 257 is 0x101 and 514 is 0x202. The other three blocks have no entry here
  // and fall back to the legacy table.
  d.extra = NbtBytes().entry(10, "BlockIDs").entry(8, "257").text("minecraft:oak_log").entry(8, "514").text(
      "minecraft:birch_log").end().str();
  auto p = parsed(fakes::mcedit_bytes(d));
  EXPECT_EQ(p.format, "MCEdit / Schematica");
  // An assertion, because the lines below index the first three blocks.
  ASSERT_EQ(p.blocks.size(), 5u);
  EXPECT_EQ(p.palette[p.blocks[0]], "minecraft:oak_log");
  EXPECT_EQ(p.palette[p.blocks[1]], "minecraft:birch_log");
  EXPECT_EQ(p.palette[p.blocks[2]], "minecraft:stone");

  // Five blocks need three bytes, two nibbles to a byte and the odd one rounded up, so one byte
  // fewer and one byte more are both refused.
  for (int bytes : {2, 4}) {
    McEditDocument wrong{.dims = {5, 1, 1}, .ids = {1, 1, 1, 1, 1}, .data = {0, 0, 0, 0, 0}};
    wrong.extra = NbtBytes().entry(7, "AddBlocks").i32(bytes).raw(std::string(static_cast<std::size_t>(bytes), '\0')).str();
    EXPECT_EQ(failure(fakes::mcedit_bytes(wrong)), "AddBlocks 数据长度无效。") << bytes;
  }
  McEditDocument early{};
  // The tag's presence is enough for a refusal; the rest of the document is the default one.
  early.extra = NbtBytes().entry(7, "Add").i32(1).raw("\0"s).str();
  EXPECT_EQ(failure(fakes::mcedit_bytes(early)), "这个早期 Schematica Add 编码尚不支持，可导入保存。");
  // Two blocks with one data byte: both arrays must have one entry per cell.
  McEditDocument short_data{.dims = {2, 1, 1}, .ids = {1, 1}, .data = {0}};
  EXPECT_EQ(failure(fakes::mcedit_bytes(short_data)), "旧版原理图方块数量与尺寸不一致。");
}

TEST(McEditReader, IdMapsAndTheLegacyTable) {
  // Numbers above 255 do not fit the one-byte block array, so only those documents get the extra
  // nibbles; 4095 is 0xFFF, the largest number this form can hold.
  const auto one_block = [](std::uint16_t id, std::uint8_t data, std::string extra) {
    McEditDocument d{.ids = {id}, .data = {data}, .add_blocks = id > 255};
    d.extra = std::move(extra);
    return fakes::mcedit_bytes(d);
  };
  const auto ids = [](std::string key, std::string name) {
    return NbtBytes().entry(10, "BlockIDs").entry(8, key).text(name).end().str();
  };
  // The two maps run in opposite directions: SchematicaMapping goes from name to number, BlockIDs
  // from number to name.
  const std::string mapping = NbtBytes().entry(10, "SchematicaMapping").entry(2, "minecraft:gold_block").i16(12).end().str();
  struct Case {
    const char* what;
    std::string bytes;
    std::string name_or_message;
  };
  // Numbers from 0 to 4095 are valid, so -1 and 4096 sit just outside on either side. A number no
  // table knows still parses, under a name made of its number and data value. In the case with
  // both maps BlockIDs is written first, so SchematicaMapping wins by rule and not by its place in
  // the file.
  const Case cases[] = {
      {"the table", one_block(1, 0, ""), "minecraft:stone"},
      {"the table with data", one_block(35, 14, ""), "minecraft:red_wool"},
      {"nobody knows", one_block(4095, 15, ""), "legacy:block_4095_15"},
      {"+12 accepted", one_block(12, 0, ids("+12", "minecraft:glass")), "minecraft:glass"},
      {"-1 refused", one_block(12, 0, ids("-1", "minecraft:glass")), "旧版方块编号无效"},
      {"4096 refused", one_block(12, 0, ids("4096", "minecraft:glass")), "旧版方块编号无效"},
      {"data ignored for mapped ids", one_block(12, 3, ids("12", "minecraft:glass")), "minecraft:glass"},
      {"SchematicaMapping before BlockIDs", one_block(12, 0, ids("12", "minecraft:glass") + mapping),
       "minecraft:gold_block"},
      {"mapped id out of range",
       one_block(12, 0, NbtBytes().entry(10, "SchematicaMapping").entry(3, "minecraft:glass").i32(4096).end().str()),
       "旧版方块编号无效"},
      {"mapped name not a string", one_block(12, 0, NbtBytes().entry(10, "BlockIDs").entry(3, "12").i32(1).end().str()),
       "旧版方块名称无效"},
  };
  for (const auto& c : cases) {
    auto result = parse_schematic(c.bytes, "schematic");
    // Follows the single block through its slot to the name, so the check does not depend on how
    // the palette is ordered. On failure the error text takes its place.
    const std::string got = result ? result->palette.at(result->blocks.at(0)) : result.error();
    EXPECT_EQ(got, c.name_or_message) << c.what;
  }
}

// Region-local (x, y, z) of a region's entry list, x fastest, then z, then y.
std::vector<std::uint32_t> entries_of(const std::array<int, 3>& size, std::uint32_t fill) {
  // A negative size only gives the direction, so the count uses the absolute product: {-3, 1, 1}
  // has three entries.
  return std::vector<std::uint32_t>(static_cast<std::size_t>(std::abs(size[0] * size[1] * size[2])), fill);
}

TEST(LitematicaReader, RegionsPlacedInOneBoxLaterNonEmptyBlocksWin) {
  // Region 0: one stone at the origin. Region 1: from x = 5 back to x = 3.
  LitematicRegion origin{.position = {0, 0, 0}, .size = {1, 1, 1}};
  LitematicRegion backwards{.position = {5, 0, 0}, .size = {-3, 1, 1}, .palette = {"minecraft:air", "minecraft:dirt"},
                            .entries = {1, 1, 1}};
  auto p = parsed(fakes::litematica_bytes({origin, backwards}));
  EXPECT_EQ(p.format, "Litematica v6");
  // The box spans x = 0 to 5 and is therefore six wide. Cells 1 and 2 belong to no region and stay
  // air.
  EXPECT_EQ(p.dims, (std::array<std::uint32_t, 3>{6, 1, 1}));
  EXPECT_EQ(p.blocks, (std::vector<std::uint16_t>{1, 0, 0, 2, 2, 2}));

  // Overlap: the second region's air leaves the first one's blocks.
  LitematicRegion under{.position = {0, 0, 0}, .size = {2, 1, 1}, .entries = {1, 1}};
  LitematicRegion over{.position = {0, 0, 0}, .size = {2, 1, 1}, .palette = {"minecraft:air", "minecraft:dirt"},
                       .entries = {0, 1}};
  auto overlap = parsed(fakes::litematica_bytes({under, over}));
  // At x = 0 the second region holds air, so the stone stays; at x = 1 its dirt replaces the
  // stone.
  EXPECT_EQ(overlap.palette[overlap.blocks[0]], "minecraft:stone");
  EXPECT_EQ(overlap.palette[overlap.blocks[1]], "minecraft:dirt");
}

TEST(LitematicaReader, PackedEntriesUseTheFewestBitsAndStraddleLongs) {
  // 5 entries: 3 bits; entry 21 covers bits 63 to 65.
  LitematicRegion five{.size = {24, 1, 1},
                       .palette = {"minecraft:air", "a:b", "a:c", "a:d", "a:e"},
                       .entries = entries_of({24, 1, 1}, 0)};
  // Entry 21 starts at bit 21 × 3 = 63, the last of the first long. The value 4 is binary 100, so
  // its only set bit lies in the second long, and a reader that stopped at the boundary would see
  // 0. The neighbours catch a shift in either direction.
  five.entries[21] = 4;
  five.entries[20] = 3;
  five.entries[22] = 2;
  auto p = parsed(fakes::litematica_bytes({five}));
  EXPECT_EQ(p.palette[p.blocks[20]], "a:d");
  EXPECT_EQ(p.palette[p.blocks[21]], "a:e");
  EXPECT_EQ(p.palette[p.blocks[22]], "a:c");
  EXPECT_EQ(fakes::litematic_bits(5), 3u);

  // One entry: still 2 bits a block, so 33 blocks need two longs.
  LitematicRegion one{.size = {33, 1, 1}, .palette = {"minecraft:stone"}, .entries = entries_of({33, 1, 1}, 0)};
  // The region's own entry 0 is stone here, so 33 zeros count as 33 blocks: air is recognised by
  // name, not by number.
  EXPECT_EQ(parsed(fakes::litematica_bytes({one})).block_count, 33u);
  EXPECT_EQ(fakes::pack_entries(one.entries, fakes::litematic_bits(1)).size(), 2u);
}

TEST(LitematicaReader, RefusesBadGeometryPalettesAndData) {
  LitematicRegion flat{.size = {1, 0, 1}, .entries = {}};
  std::vector<LitematicRegion> many(33, LitematicRegion{});
  // With two bits a block the number 2 can be stored, but a palette of two names ends at 1.
  LitematicRegion beyond{.size = {2, 1, 1}, .entries = {1, 2}};
  // One long short: 33 blocks of 2 bits with a single long.
  std::string short_long = fakes::litematica_bytes({LitematicRegion{.size = {33, 1, 1}, .entries = entries_of({33, 1, 1}, 1)}});
  // The 18 bytes are the type, a two-byte name length, the 11 letters of the name and a four-byte
  // count, which goes from 2 to 1.
  short_long.replace(short_long.find("\x0C\x00\x0B" "BlockStates\x00\x00\x00\x02"s), 18,
                     "\x0C\x00\x0B" "BlockStates\x00\x00\x00\x01"s);
  // The count and the data have to shrink together. The document then stays well-formed NBT, and
  // the refusal comes from the region's length check, not from the NBT reader.
  short_long.erase(short_long.size() - 3 - 8, 8);  // one long fewer before the three ends
  LitematicRegion many_properties{.palette = {"minecraft:air", ""}};
  std::string props = "minecraft:stone[";
  // Builds p0=x to p32=x, 33 properties, with a comma before each one but the first.
  for (int i = 0; i < 33; ++i) props += (i ? ",p" : "p") + std::to_string(i) + "=x";
  many_properties.palette[1] = props + "]";
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // The region count is tested on both sides of its limit: 32 regions parse and 33 are refused.
  const Case cases[] = {
      {"size 0", fakes::litematica_bytes({flat}), "原理图任一边超过 512 格或尺寸无效，不生成预览。"},
      {"33 regions", fakes::litematica_bytes(many), "Litematica 区域为空或超过 32 个，不生成预览。"},
      {"32 regions", fakes::litematica_bytes(std::vector<LitematicRegion>(32, LitematicRegion{})), "(parsed)"},
      {"entry beyond the palette", fakes::litematica_bytes({beyond}), "Litematica 方块编号超出调色板"},
      {"one long short", short_long, "Litematica 位压缩数据长度与尺寸不一致。"},
      {"33 properties", fakes::litematica_bytes({many_properties}), "方块属性过多，无法预览。"},
      {"version 8", fakes::litematica_bytes({LitematicRegion{}}, 8), "暂不支持 Litematica v8，可导入保存但无法预览。"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.bytes, "litematic"), c.message) << c.what;
}

TEST(LitematicaReader, PropertiesAreSortedIntoTheName) {
  // The properties are given in the reverse of their sorted order. Sorting gives files that list
  // the same state differently the same name.
  LitematicRegion log{.palette = {"minecraft:air", "minecraft:oak_log[waterlogged=false,axis=y]"}};
  auto p = parsed(fakes::litematica_bytes({log}));
  EXPECT_EQ(p.palette.at(1), "minecraft:oak_log[axis=y,waterlogged=false]");
}

TEST(SchematicFinish, CountsFacesAndBoundsBlocksAndThumbnails) {
  const auto cube = [](bool hollow) {
    SpongeDocument d{.dims = {3, 3, 3}, .values = std::vector<std::uint32_t>(27, 0)};
    d.palette = {{"minecraft:stone", 0}, {"minecraft:air", 1}};
    // Index 13 is the centre of the cube: (1 × 3 + 1) × 3 + 1. Air is number 1 in this palette and
    // stone is 0.
    if (hollow) d.values[13] = 1;
    return fakes::sponge_bytes(d);
  };
  // Six sides of 3 × 3 faces are 54; the 26 outer blocks hide everything between them.
  EXPECT_EQ(parsed(cube(false)).face_count, 54u);
  EXPECT_EQ(parsed(cube(true)).face_count, 60u);  // six inner faces around the hole

  PreviewLimits few = kLightLimits;
  // The block limit is inclusive: the hollow cube has exactly 26 blocks and passes, and the solid
  // one has 27.
  few.max_blocks = 26;
  {
    // The braces end this limit before the large build below, which needs the normal profile.
    ScopedPreviewLimits limits(few);
    EXPECT_EQ(parsed(cube(true)).block_count, 26u);
    EXPECT_EQ(failure(cube(false)), "原理图非空气方块超过 26 个，不生成预览。");
  }

  // 65 × 64 × 64 passes the normal profile but is too big to draw.
  ScopedPreviewLimits normal(kNormalLimits);
  SpongeDocument big{.dims = {65, 64, 64}, .values = std::vector<std::uint32_t>(65 * 64 * 64, 0)};
  big.palette = {{"minecraft:air", 0}, {"minecraft:stone", 1}};
  // A single stone, so only the volume can rule out the thumbnail: 65 × 64 × 64 is 266,240 cells.
  big.values[0] = 1;
  auto p = parsed(fakes::sponge_bytes(big));
  EXPECT_EQ(p.block_count, 1u);
  EXPECT_TRUE(p.thumbnail.empty());
  // 64 × 64 × 64, or 262,144 cells, is still drawn. The values are cut to match the new size,
  // since their count must equal the volume, and the stone at index 0 stays.
  big.dims = {64, 64, 64};
  big.values.resize(64 * 64 * 64);
  EXPECT_FALSE(parsed(fakes::sponge_bytes(big)).thumbnail.empty());
}

}  // namespace
}  // namespace quendari::schematics
