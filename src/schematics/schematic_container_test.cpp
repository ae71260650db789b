/*
 * Feeds hand-built documents to the unpacking step, the prescan and the full parser, and compares
 * the exact error text. Several limits are tested at the last accepted value and one past it, with
 * a lowered profile where that keeps the document small. The builders below make sizes and payload
 * counts easy to work out by hand.
 */
#include "schematics/schematic_container.hpp"

#include <gtest/gtest.h>

#include "schematics/schematic_reader.hpp"
#include "tests/fakes/nbt_builder.hpp"
#include "tests/fakes/region_builder.hpp"

namespace quendari::schematics {
namespace {

using fakes::NbtBytes;
using namespace std::string_literals;

// A document whose root holds one entry.
std::string with_entry(const NbtBytes& entry) { return NbtBytes().root().raw(entry.str()).end().str(); }

// Compounds nested `depth` deep, the root included.
std::string nested(int depth) {
  // root() opens the first level, so the loop adds depth - 1 children before every level is
  // closed. nested(33) puts its innermost compound at scan depth 32, the deepest one accepted.
  NbtBytes b;
  b.root();
  for (int i = 1; i < depth; ++i) b.entry(10, "c");
  for (int i = 0; i < depth; ++i) b.end();
  return b.str();
}

// The root, a list and `items` Byte elements: items + 2 payloads.
std::string byte_list(std::int32_t items) {
  // The root and the list take a payload each, so 99,998 items make exactly 100,000.
  return with_entry(NbtBytes().entry(9, "l").u8(1).i32(items).raw(std::string(static_cast<std::size_t>(items), '\1')));
}

TEST(SchematicContainer, RefusesWhatIsNeitherGzipNorNbt) {
  struct Case {
    const char* what;
    std::string input;
    const char* message;
  };
  // A lone 0A passes unpacking as plain NBT and fails only when the prescan looks for the root's
  // name, hence a different message from the empty input. The two bytes 1F 8B likewise pass the
  // signature test and fail in the inflater.
  const Case cases[] = {
      {"empty", "", "文件不是有效的 GZip/NBT 原理图。"},
      {"a zip", "PK\x03\x04", "文件不是有效的 GZip/NBT 原理图。"},
      {"one 0A", "\x0A", "原理图 NBT 数据不完整"},
      {"broken gzip", fakes::gzip_bytes(nested(1)).substr(0, 12), "原理图解压失败，文件可能已损坏。"},
      {"a lone gzip magic", "\x1F\x8B", "原理图解压失败，文件可能已损坏。"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_schematic(c.input, "schem");
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error(), c.message) << c.what;
  }
}

TEST(SchematicContainer, UnpackedSizeIsCappedAtTheProfilesNbtBytes) {
  PreviewLimits limits = kLightLimits;
  limits.nbt_bytes = 4'096;
  // Twelve bytes surround the contents: 3 for the root tag and its empty name, 4 for the entry's
  // tag and name, 4 for the array length and 1 for the end tag. Filling the rest lands exactly on
  // the cap.
  const std::string exact = with_entry(NbtBytes().entry(7, "a").i32(4'096 - 12).raw(std::string(4'096 - 12, 'x')));
  ASSERT_EQ(exact.size(), 4'096u);
  const std::string over = with_entry(NbtBytes().entry(7, "a").i32(4'097 - 12).raw(std::string(4'097 - 12, 'x')));
  // Both forms are run because the cap is applied in two places: inside the inflater for gzip, and
  // by a size comparison for plain NBT.
  for (const std::string& document : {exact, fakes::gzip_bytes(exact)}) {
    auto unpacked = unpack_schematic(document, limits);
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(unpacked->bytes, exact);
  }
  for (const std::string& document : {over, fakes::gzip_bytes(over)}) {
    auto unpacked = unpack_schematic(document, limits);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error(), "原理图解压后超过 0 MB，为控制内存占用不生成预览。");
  }
  // The light profile names its 16 MB.
  const std::string big(kLightLimits.nbt_bytes + 1, '\0');
  // The contents are zeros and not NBT, which does not matter: the size is refused during
  // unpacking, before the root tag is looked at.
  auto light = unpack_schematic(fakes::gzip_bytes(big), kLightLimits);
  ASSERT_FALSE(light);
  EXPECT_EQ(light.error(), "原理图解压后超过 16 MB，为控制内存占用不生成预览。");
}

TEST(SchematicPrescan, BoundsShapeDepthNodesLengthsAndMemory) {
  PreviewLimits small = kLightLimits;
  // Two payloads, the name "a" and a ByteArray of 99 bytes.
  small.allocation = 128 * 2 + 1 + 99;
  PreviewLimits few_items = kLightLimits;
  // Lowered so that 44 bytes of Ints can pass the limit, instead of more than a million items.
  few_items.array_items = 10;
  struct Case {
    const char* what;
    std::string document;
    PreviewLimits limits;
    const char* message;  // nullptr: passes
  };
  // The ByteArray of 100,001 passes where the List fails because an array is a single payload,
  // bound by array_items and not by the list ceiling. In the small profile the allocation is 356:
  // the 99-byte array costs exactly that, while 13 Ints cost 256 + 1 + 104 = 361. Charged once
  // they would come to 309 and pass, so that row pins the doubling.
  const Case cases[] = {
      {"no root compound", NbtBytes().entry(8, "").text("x").str(), kLightLimits, "原理图缺少 NBT 根结构。"},
      {"trailing byte", nested(1) + "\0"s, kLightLimits, "原理图尾部包含额外数据，未生成预览。"},
      {"depths 0 to 32", nested(33), kLightLimits, nullptr},
      {"depth 33", nested(34), kLightLimits, "NBT 层级或节点过多，已停止预览。"},
      {"100,000 payloads", byte_list(99'998), kLightLimits, nullptr},
      {"100,001 payloads", byte_list(99'999), kLightLimits, "NBT 层级或节点过多，已停止预览。"},
      {"a List of 100,001", byte_list(100'001), kLightLimits, "NBT 列表过大，已停止预览。"},
      {"a ByteArray of 100,001", with_entry(NbtBytes().entry(7, "a").i32(100'001).raw(std::string(100'001, 'x'))),
       kLightLimits, nullptr},
      {"array_items", with_entry(NbtBytes().entry(11, "a").i32(10).raw(std::string(40, 'x'))), few_items, nullptr},
      {"array_items + 1", with_entry(NbtBytes().entry(11, "a").i32(11).raw(std::string(44, 'x'))), few_items,
       "NBT 数组过大，已停止预览。"},
      {"negative length", with_entry(NbtBytes().entry(7, "a").i32(-1)), kLightLimits, "NBT 数组过大，已停止预览。"},
      {"estimate at allocation", with_entry(NbtBytes().entry(7, "a").i32(99).raw(std::string(99, 'x'))), small,
       nullptr},
      {"estimate over allocation", with_entry(NbtBytes().entry(11, "a").i32(13).raw(std::string(52, 'x'))), small,
       "NBT 结构占用过多内存，已停止预览。"},  // 52 bytes, charged twice
      {"tag 13", with_entry(NbtBytes().entry(13, "a")), kLightLimits, "原理图包含无效的 NBT 标签。"},
      {"list of tag 0 with an element", with_entry(NbtBytes().entry(9, "l").u8(0).i32(1)), kLightLimits,
       "原理图包含无效的 NBT 标签。"},
      {"empty list of tag 0", with_entry(NbtBytes().entry(9, "l").u8(0).i32(0)), kLightLimits, nullptr},
      {"cut string", NbtBytes().root().entry(8, "s").i16(5).raw("ab").str(), kLightLimits, "原理图 NBT 数据不完整"},
  };
  for (const auto& c : cases) {
    auto scanned = prescan_schematic_nbt(c.document, c.limits);
    if (c.message) {
      ASSERT_FALSE(scanned) << c.what;
      EXPECT_EQ(scanned.error(), c.message) << c.what;
    } else {
      // The streamed text is evaluated only if the expectation fails, so error() is not called on
      // a success.
      EXPECT_TRUE(scanned) << c.what << ": " << scanned.error();
    }
  }
}

TEST(SchematicReader, UnknownRootNamesTheKindWhenThereIsOne) {
  // Well-formed NBT, so the container checks pass and the refusal comes from finding no known
  // structure in it.
  const std::string document = with_entry(NbtBytes().entry(3, "Width").i32(1));
  auto with_kind = parse_schematic(document, "litematic");
  ASSERT_FALSE(with_kind);
  EXPECT_EQ(with_kind.error(), "无法识别 litematic 的方块结构，文件可能已损坏或使用暂不支持的格式。");
  // The kind goes into the message as given, so an empty one leaves two spaces side by side. This
  // input is also gzipped, which must not change the outcome.
  auto without = parse_schematic(fakes::gzip_bytes(document), "");
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error(), "无法识别  的方块结构，文件可能已损坏或使用暂不支持的格式。");
}

}  // namespace
}  // namespace quendari::schematics
