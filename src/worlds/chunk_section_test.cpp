/*
 * Tests how a chunk section becomes block-state texts and 4,096 indices, from the palette layouts
 * and from the numeric one, and how a single palette entry becomes text. The section cases build
 * NBT in memory, run it through a new decoder and compare either the decoded section or the exact
 * message of the refusal. A result carries two facts: an error means the section is damaged, while
 * a successful false means it holds no blocks and is skipped. Several limits are tested on both
 * sides, so moving one by a single step breaks a case.
 */
#include "worlds/chunk_section.hpp"

#include <gtest/gtest.h>

#include "worlds/block_test_support.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;
using formats::NbtByteArray;
using formats::NbtLongArray;

// The number keeps the entries distinct, so the palette size alone, and with it the bit width of
// an index, decides what the packing tests exercise.
std::vector<std::string> numbered_palette(std::size_t n) {
  std::vector<std::string> p;
  for (std::size_t i = 0; i < n; ++i) p.push_back("minecraft:block_" + std::to_string(i));
  return p;
}

// Since 7 shares no factor with 16 or 17, the sizes used here, each run of n values visits every
// palette index once, the highest included. For n = 17 it starts 0, 7, 14, 4, 11, so a decoder
// reading from a shifted bit offset gives visibly different numbers.
std::vector<std::uint32_t> ramp(std::size_t n) {
  std::vector<std::uint32_t> v(4096);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint32_t>((i * 7) % n);
  return v;
}

// A 1.18 section with an explicit word array.
NbtValue section_with_words(std::size_t palette_size, std::vector<std::int64_t> words) {
  return compound({{"Y", NbtValue(std::int8_t{0})},
                   {"block_states", compound({{"palette", palette_list(numbered_palette(palette_size))},
                                              {"data", NbtValue(NbtLongArray{std::move(words)})}})}});
}

struct Decoded {
  Result<bool> status;
  DecodedSection section;
};
Decoded decode(const NbtValue& section, std::optional<std::int32_t> version) {
  // A new decoder for each call keeps palette slots remembered from an earlier section out of this
  // one. The false put into status below only fills the field until decode overwrites it.
  SectionDecoder decoder;
  Decoded d{false, {}};
  d.status = decoder.decode(section, version, nullptr, d.section);
  return d;
}
// A skipped section also gives "<ok>", because only the presence of an error is looked at. A test
// that must tell skipped from decoded has to use decode.
std::string error_of(const NbtValue& section, std::optional<std::int32_t> version) {
  auto d = decode(section, version);
  return d.status ? "<ok>" : d.status.error();
}

TEST(ChunkSection, SinglePaletteEntryNeedsNoData) {
  // Y is an Int here and a Byte in other cases; both are accepted. The value -4 stands for heights
  // -64 to -49.
  auto d = decode(compound({{"Y", NbtValue(std::int32_t{-4})},
                            {"block_states", compound({{"palette", palette_list({"minecraft:deepslate"})}})}}),
                  3465);
  ASSERT_TRUE(d.status && *d.status);
  EXPECT_EQ(d.section.y, -4);
  EXPECT_EQ(d.section.palette, std::vector<std::string>{"minecraft:deepslate"});
  EXPECT_TRUE(std::all_of(d.section.indices.begin(), d.section.indices.end(), [](auto i) { return i == 0; }));
}

TEST(ChunkSection, PackingFollowsTheDataVersion) {
  const auto indices = ramp(17);
  const auto whole = pack(indices, 17, false);
  const auto spanning = pack(indices, 17, true);
  ASSERT_EQ(whole.size(), 342u);     // 12 five-bit values per word
  ASSERT_EQ(spanning.size(), 320u);  // 4096 x 5 bits
  // Each row pairs one packing with a version and says whether they agree. 2528 is the last
  // version whose indices may cross a word and 2529 the first whose may not; a missing version is
  // read as spanning. A wrong pairing shows in the word count, 342 against 320, before any index
  // is trusted.
  for (auto [words, version, readable] : std::vector<std::tuple<std::vector<std::int64_t>, std::optional<int>, bool>>{
           {whole, 2586, true}, {whole, 2230, false}, {whole, std::nullopt, false}, {spanning, 2230, true},
           {spanning, 2528, true}, {spanning, std::nullopt, true}, {spanning, 2586, false}, {spanning, 2529, false}}) {
    auto d = decode(section_with_words(17, words), version);
    if (!readable) {
      ASSERT_FALSE(d.status);
      EXPECT_EQ(d.status.error(), kBlockDataLengthMismatch);
      continue;
    }
    ASSERT_TRUE(d.status) << d.status.error();
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), d.section.indices.begin())) << words.size();
  }
  // Sixteen entries fill whole words either way: 256 words under both.
  const auto sixteen = ramp(16);
  ASSERT_EQ(pack(sixteen, 16, false), pack(sixteen, 16, true));
  for (int version : {2230, 2586}) {
    auto d = decode(section_with_words(16, pack(sixteen, 16, false)), version);
    ASSERT_TRUE(d.status);
    EXPECT_TRUE(std::equal(sixteen.begin(), sixteen.end(), d.section.indices.begin()));
  }
}

TEST(ChunkSection, DamagedSectionsAreRefused) {
  // The 256 zero words are the right length for a palette of sixteen, so with data present the
  // palette itself is what has to be refused.
  auto with_palette = [](NbtValue palette, bool data) {
    std::vector<NbtEntry> states{{"palette", std::move(palette)}};
    if (data) states.push_back({"data", NbtValue(NbtLongArray{std::vector<std::int64_t>(256, 0)})});
    return compound({{"Y", NbtValue(std::int8_t{0})}, {"block_states", compound(std::move(states))}});
  };
  // The value 17 still fits in five bits and the word count stays 342, so only the check against
  // the palette size can catch it. Placing it at the last position proves that the check reaches
  // the end of the section.
  auto beyond = ramp(17);
  beyond[4095] = 17;
  std::vector<NbtValue> too_many;
  for (int i = 0; i < 4097; ++i) too_many.push_back(palette_entry("minecraft:stone"));
  // Some rows have more than one thing wrong, which fixes the order of the checks: a Long Y is
  // refused as a missing height even though the empty Blocks array has a bad length too. The last
  // row shows that an Int array in place of the Long array counts as no data.
  const std::vector<std::pair<NbtValue, std::string>> cases = {
      {section_with_words(17, pack(beyond, 17, false)), kBlockIndexOutOfPalette},
      {compound({{"block_states", compound({{"palette", palette_list({"minecraft:stone"})}})}}), kSectionHeightMissing},
      {compound({{"Y", NbtValue(std::int64_t{0})}, {"Blocks", NbtValue(NbtByteArray{})}}), kSectionHeightMissing},
      {with_palette(list_of({}), true), kPaletteSizeInvalid},
      {with_palette(list_of(std::move(too_many)), true), kPaletteSizeInvalid},
      {with_palette(palette_list({"minecraft:air", "minecraft:stone"}), false), kBlockDataMissing},
      {compound({{"Y", NbtValue(std::int8_t{0})},
                 {"Palette", palette_list({"minecraft:air", "minecraft:stone"})},
                 {"BlockStates", NbtValue(formats::NbtIntArray{})}}),
       kBlockDataMissing},
  };
  for (const auto& [section, message] : cases) EXPECT_EQ(error_of(section, 3465), message);
}

TEST(ChunkSection, PaletteThatIsNoListCountsAsAbsent) {
  // No palette and no numeric blocks: the section is skipped, not refused.
  auto d = decode(compound({{"Y", NbtValue(std::int8_t{0})},
                            {"block_states", compound({{"palette", palette_entry("minecraft:stone")}})}}),
                  3465);
  ASSERT_TRUE(d.status);
  EXPECT_FALSE(*d.status);
  // A light-only section of 1.14 to 1.17 is skipped the same way.
  d = decode(compound({{"Y", NbtValue(std::int8_t{-1})}, {"SkyLight", NbtValue(NbtByteArray{})}}), 2230);
  ASSERT_TRUE(d.status);
  EXPECT_FALSE(*d.status);
}

std::vector<LegacyBlock> filled(LegacyBlock b) { return std::vector<LegacyBlock>(4096, b); }

TEST(ChunkSection, NumericBlocksAreNamedThroughTheTable) {
  // Palette entries are numbered in the order their blocks are first met, going up from position
  // 0: 17:4 becomes 0, 17:8 becomes 1 and the filler 1:0, first met at position 2, becomes 2.
  auto blocks = filled({1, 0});
  blocks[0] = {17, 4};    // even position: low nibble
  blocks[1] = {17, 8};    // odd position: high nibble
  blocks[300] = {17, 4};  // seen before: same palette index
  auto d = decode(section_legacy(2, blocks), std::nullopt);
  ASSERT_TRUE(d.status && *d.status) << d.status.error();
  EXPECT_TRUE(d.section.legacy);
  EXPECT_EQ(d.section.y, 2);
  EXPECT_EQ(d.section.palette,
            (std::vector<std::string>{"minecraft:oak_log[axis=x]", "minecraft:oak_log[axis=z]", "minecraft:stone"}));
  EXPECT_EQ(d.section.indices[0], 0);
  EXPECT_EQ(d.section.indices[1], 1);
  EXPECT_EQ(d.section.indices[2], 2);
  EXPECT_EQ(d.section.indices[300], 0);

  // Without Data every block has data value 0.
  auto no_data = section_legacy(0, filled({17, 4}));
  // This relies on section_legacy writing Data as the last entry. If that helper changes its
  // order, another array is dropped here; with Data still present the blocks would read as 17:4
  // and give axis=x.
  std::get<NbtCompound>(no_data.data).entries.pop_back();
  d = decode(no_data, std::nullopt);
  ASSERT_TRUE(d.status);
  EXPECT_EQ(d.section.palette, std::vector<std::string>{"minecraft:oak_log[axis=y]"});
}

TEST(ChunkSection, NumericBlocksOutsideTheTableOrOfWrongLengthFail) {
  auto unknown = filled({1, 0});
  unknown[77] = {253, 0};
  EXPECT_EQ(error_of(section_legacy(0, unknown), std::nullopt),
            "旧版方块 253:0 没有可靠的转换映射，请改用 ZIP 导出以保留原始内容。");
  auto extended = filled({1, 0});
  // The Add nibble supplies bits 8 to 11 of the id: 1 << 8 | 1 = 257. A decoder that ignored Add
  // would see the low byte 1, a known block, and succeed.
  extended[5] = {256 + 1, 0};  // Add nibble 1
  EXPECT_EQ(error_of(section_legacy(0, extended, true), std::nullopt),
            "旧版方块 257:0 没有可靠的转换映射，请改用 ZIP 导出以保留原始内容。");
  // An Add array of zeros changes nothing.
  EXPECT_EQ(error_of(section_legacy(0, filled({1, 0}), true), std::nullopt), "<ok>");

  // The section is built with Add so that all three keys exist and the lookup can be dereferenced.
  // Blocks holds one byte per block, 4096, while Data and Add hold a nibble per block, 2048, so
  // the sizes below are each one byte short.
  auto shorten = [](const char* key, std::size_t size) {
    auto section = section_legacy(0, filled({1, 0}), true);
    std::get<NbtByteArray>(formats::nbt_get(section, key)->data).items.resize(size);
    return section;
  };
  EXPECT_EQ(error_of(shorten("Blocks", 4095), std::nullopt), kLegacyBlocksLength);
  EXPECT_EQ(error_of(shorten("Data", 2047), std::nullopt), kLegacyDataLength);
  EXPECT_EQ(error_of(shorten("Add", 2047), std::nullopt), kLegacyAddLength);
  // Data of the wrong type is refused, unlike absent Data, which reads as zeros.
  auto data_not_bytes = section_legacy(0, filled({1, 0}));
  formats::nbt_get(data_not_bytes, "Data")->data = std::int32_t{0};
  EXPECT_EQ(error_of(data_not_bytes, std::nullopt), kLegacyDataLength);
}

TEST(BlockStateName, SortsPropertiesAndAllowsOnlyPlainIdentifiers) {
  // Folds success and failure into one string, so every expectation below is a single comparison.
  auto name = [](NbtValue entry) {
    auto r = block_state_name(entry);
    return r ? *r : r.error();
  };
  EXPECT_EQ(name(palette_entry("minecraft:oak_stairs[facing=east,half=bottom,shape=straight,waterlogged=false]")),
            "minecraft:oak_stairs[facing=east,half=bottom,shape=straight,waterlogged=false]");
  EXPECT_EQ(name(compound({{"Name", NbtValue(std::string("minecraft:stone"))}, {"Properties", compound({})}})),
            "minecraft:stone");
  EXPECT_EQ(name(palette_entry("minecraft:Stone")), kBlockIdUnsupported);
  EXPECT_EQ(name(palette_entry("minecraft:stone block")), kBlockIdUnsupported);
  // The prefix has 10 characters, so 10 + 502 = 512 is the longest text allowed; one more letter
  // is refused.
  const std::string max_name = "minecraft:" + std::string(502, 'a');
  EXPECT_EQ(name(palette_entry(max_name)), max_name);
  EXPECT_EQ(name(palette_entry(max_name + "a")), kBlockIdUnsupported);
  EXPECT_EQ(name(compound({{"Name", NbtValue(std::string("minecraft:stone"))},
                           {"Properties", compound({{"axis", NbtValue(std::int8_t{1})}})}})),
            kBlockPropertyInvalid);
  // The byte 0xFF cannot occur in UTF-8, so the property value does not count as text and fails
  // like the Byte value above.
  EXPECT_EQ(name(compound({{"Name", NbtValue(std::string("minecraft:stone"))},
                           {"Properties", compound({{"axis", NbtValue(std::string("\xff"))}})}})),
            kBlockPropertyInvalid);
  EXPECT_EQ(name(compound({{"Name", NbtValue(std::int32_t{1})}})), kBlockNameMissing);
  EXPECT_EQ(name(compound({})), kBlockNameMissing);
  // A lone 0xC3 starts a two-byte UTF-8 sequence that never ends. Such a name is reported as
  // missing, not as one with unsupported characters.
  EXPECT_EQ(name(compound({{"Name", NbtValue(std::string("minecraft:\xc3"))}})), kBlockNameMissing);
}

}  // namespace
}  // namespace quendari::worlds
