/*
 * Exports small selections as schematics and checks the result at three levels: the gzip header,
 * the exact bytes of the unpacked document, and what separate Python and Node scripts read from
 * it. gunzip() unpacks a file for the byte comparisons, and one_stone() supplies the smallest
 * selection. Refusal of an existing target and cancellation are covered too.
 */
#include "worlds/schematic_export.hpp"

#include <zlib.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/system_error.hpp"
#include "formats/nbt_reader.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/nbt_builder.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "worlds/cancellation.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string gunzip(const std::string& packed) {
  z_stream z{};
  // 31 is the largest window, 15 bits, plus 16, which makes zlib accept only a gzip wrapper.
  EXPECT_EQ(inflateInit2(&z, 31), Z_OK);
  std::string out(1 << 20, '\0');
  // zlib's input pointer is not const by default, but inflate only reads through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::size_t have = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    // inflate needs free output space to go on, so a full buffer is doubled first; `have` marks
    // where the next output goes.
    if (have == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    z.avail_out = static_cast<uInt>(out.size() - have);
    rc = inflate(&z, Z_NO_FLUSH);
    have = out.size() - z.avail_out;
  }
  inflateEnd(&z);
  // Input that was cut short or damaged ends the loop with another code and fails here.
  EXPECT_EQ(rc, Z_STREAM_END);
  out.resize(have);
  return out;
}

fs::path peers() {
  return fakes::source_dir() / "tests" / "peers";
}

// Palette index 1 is the stone, so the box's single block is not air.
SelectionBlocks one_stone() {
  SelectionBlocks b;
  b.palette = {"minecraft:air", "minecraft:stone"};
  b.blocks = {1};
  b.width = b.height = b.length = 1;
  b.data_version = 3465;
  return b;
}

TEST(SchematicExport, OneStoneByteForByte) {
  fakes::TempDir dir;
  // The export reads the clock itself, so its date can only be bounded by readings taken before
  // and after, scaled to milliseconds in the same way.
  const auto before = static_cast<std::int64_t>(unix_secs_now()) * 1000;
  ASSERT_TRUE(export_world_schematic(one_stone(), dir / "a.schem", "World", nullptr));
  const auto after = static_cast<std::int64_t>(unix_secs_now()) * 1000;
  const std::string packed = fakes::read_file(dir / "a.schem");
  ASSERT_GE(packed.size(), 10u);
  // The two gzip marker bytes, then 8 for the deflate method.
  EXPECT_EQ(packed.substr(0, 3), "\x1f\x8b\x08");
  EXPECT_EQ(static_cast<unsigned char>(packed[8]), 2);  // deflate's "best compression" flag
  const std::string doc = gunzip(packed);
  auto root = formats::read_nbt_root(doc, doc.size());
  ASSERT_TRUE(root) << root.error();
  const auto date = std::get<std::int64_t>(formats::nbt_get(*formats::nbt_get(root->value, "Metadata"), "Date")->data);
  EXPECT_GE(date, before);
  EXPECT_LE(date, after);

  // Built by hand, with the entry order fixed. The numbers given to entry() are NBT tag types,
  // such as 3 for an int and 10 for a compound. The date is the one read back above, since it
  // changes with each run. BlockData is a length of 1 followed by the index 1, and both empty
  // lists still carry the element type 10.
  const auto expected = fakes::NbtBytes()
                            .root("Schematic")
                            .entry(3, "Version").i32(2)
                            .entry(3, "DataVersion").i32(3465)
                            .entry(2, "Width").i16(1)
                            .entry(2, "Height").i16(1)
                            .entry(2, "Length").i16(1)
                            .entry(11, "Offset").i32(3).i32(0).i32(0).i32(0)
                            .entry(3, "PaletteMax").i32(2)
                            .entry(10, "Palette")
                            .entry(3, "minecraft:air").i32(0)
                            .entry(3, "minecraft:stone").i32(1)
                            .end()
                            .entry(7, "BlockData").i32(1).u8(1)
                            .entry(9, "BlockEntities").u8(10).i32(0)
                            .entry(9, "Entities").u8(10).i32(0)
                            .entry(10, "Metadata")
                            .entry(8, "Name").text("World")
                            .entry(4, "Date").i64(date)
                            .end()
                            .end()
                            .str();
  EXPECT_EQ(doc, expected);
}

TEST(SchematicExport, SaveNameOutsideTheBasicPlaneTakesSixBytes) {
  fakes::TempDir dir;
  ASSERT_TRUE(export_world_schematic(one_stone(), dir / "a.schem", "A\xF0\x9F\x8C\x8D", nullptr));
  const std::string doc = gunzip(fakes::read_file(dir / "a.schem"));
  // NBT strings use Java's modified UTF-8, where a character beyond U+FFFF is stored as two
  // surrogates of three bytes each. U+1F30D becomes D83C and DF0D, so the four bytes F0 9F 8C 8D
  // turn into ED A0 BC ED BC 8D.
  EXPECT_NE(doc.find(fakes::NbtBytes().entry(8, "Name").text("A\xED\xA0\xBC\xED\xBC\x8D").str()), std::string::npos);
}

TEST(SchematicExport, ExistingTargetStaysAndCancelWritesNothing) {
  fakes::TempDir dir;
  fakes::write_file(dir / "a.schem", "keep");
  auto r = export_world_schematic(one_stone(), dir / "a.schem", "World", nullptr);
  ASSERT_FALSE(r);
  // The file is created new, so an existing one gives EEXIST and keeps its content.
  EXPECT_EQ(r.error(), system_error_text(EEXIST));
  EXPECT_EQ(fakes::read_file(dir / "a.schem"), "keep");

  auto cancel = runtime::make_cancel_flag();
  // The flag is set before the call, so the export stops while encoding and the target is never
  // created.
  cancel->store(true);
  r = export_world_schematic(one_stone(), dir / "b.schem", "World", cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kExportCancelled);
  EXPECT_FALSE(fs::exists(dir / "b.schem"));
}

TEST(SchematicExport, OtherToolsReadTheFile) {
  fakes::TempDir dir;
  SelectionBlocks b;
  b.palette.push_back("minecraft:air");
  // 301 entries take the indices past 127, where one byte is no longer enough.
  for (int i = 1; i < 301; ++i) b.palette.push_back("minecraft:block_" + std::to_string(i));
  b.width = 10;
  b.height = 3;
  b.length = 11;
  // 10 x 3 x 11 is 330 blocks. Indices 0 to 300 each appear once, then the last 29 blocks start
  // again from 0 to 28.
  for (std::uint32_t i = 0; i < 330; ++i) b.blocks.push_back(i % 301);
  b.data_version = 2230;
  b.block_entities.push_back(formats::NbtValue(formats::NbtCompound(
      {{"Items", formats::NbtValue(formats::NbtList(formats::NbtKind::Compound))},
       {"Id", formats::NbtValue(std::string("minecraft:chest"))},
       {"Pos", formats::NbtValue(formats::NbtIntArray{{1, 2, 3}})}})));
  ASSERT_TRUE(export_world_schematic(b, dir / "w.schem", "My World", nullptr));

  auto unpack = fakes::run_child({"python3", (peers() / "schematic_unpack.py").string(), (dir / "w.schem").string(),
                                    (dir / "w.nbt").string()},
                                   fakes::current_environment());
  ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
  // Python's unpacked bytes must match zlib's, so the Node script below reads the same document
  // that was exported.
  EXPECT_EQ(fakes::read_file(dir / "w.nbt"), gunzip(fakes::read_file(dir / "w.schem")));

  auto peer = fakes::run_child({"node", (peers() / "schematic_peer.js").string(), (dir / "w.nbt").string()},
                                 fakes::current_environment());
  ASSERT_EQ(peer.exit_code, 0) << peer.err;
  const json got = json::parse(peer.out);
  EXPECT_EQ(got["name"], "Schematic");
  // The keys are an array of pairs, so the comparison covers their order as well as their types.
  EXPECT_EQ(got["keys"], json::parse(R"([["Version","int"],["DataVersion","int"],["Width","short"],["Height","short"],
      ["Length","short"],["Offset","intArray"],["PaletteMax","int"],["Palette","compound"],["BlockData","byteArray"],
      ["BlockEntities","list"],["Entities","list"],["Metadata","compound"]])"));
  const json& v = got["values"];
  EXPECT_EQ(v["Version"], 2);
  EXPECT_EQ(v["DataVersion"], 2230);
  EXPECT_EQ(v["Width"], 10);
  EXPECT_EQ(v["Height"], 3);
  EXPECT_EQ(v["Length"], 11);
  EXPECT_EQ(v["Offset"], json::array({0, 0, 0}));
  EXPECT_EQ(v["PaletteMax"], 301);
  EXPECT_EQ(v["Palette"].size(), 301u);
  EXPECT_EQ(v["Palette"]["minecraft:air"], 0);
  EXPECT_EQ(v["Palette"]["minecraft:block_300"], 300);
  // Indices 0-127 one byte, then two: 128 is 0x80 0x01, 300 is 0xAC 0x02.
  json data = json::array();
  for (std::uint32_t i = 0; i < 330; ++i) {
    std::uint32_t value = i % 301;
    while (value >= 0x80) {
      // NBT bytes are signed, so a byte with the high bit set reads back as negative: index 300 is
      // expected as -84, then 2.
      data.push_back(static_cast<std::int8_t>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    data.push_back(static_cast<std::int8_t>(value));
  }
  EXPECT_EQ(v["BlockData"], data);
  EXPECT_EQ(v["BlockEntities"], json::parse(R"([{"Items":[],"Id":"minecraft:chest","Pos":[1,2,3]}])"));
  EXPECT_EQ(v["Entities"], json::array());
  // An empty list looks the same whatever its element type, so the script reports that type
  // separately.
  EXPECT_EQ(got["lists"], json::parse(R"({"BlockEntities":"compound","Entities":"compound"})"));
  EXPECT_EQ(v["Metadata"]["Name"], "My World");
}

}  // namespace
}  // namespace quendari::worlds
