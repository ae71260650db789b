// Writes the starting corpus of each fuzz target from the tests' own builders.
//   make_seeds <target> <dir>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/skin_test_images.hpp"
#include "core/base64.hpp"
#include "tests/fakes/nbt_builder.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/schematic_documents.hpp"
#include "tests/fakes/zip_builder.hpp"

namespace {

using quendari::fakes::NbtBytes;

// Each entry() gives a tag's type number and name, and the calls after it supply the payload that
// type needs: a list states its element type and count first, and a compound stays open until its
// end(). level_dat_seeds() gzips these same documents.
std::vector<std::string> nbt_seeds() {
  std::vector<std::string> seeds;
  seeds.push_back(NbtBytes().root().end().str());
  // The float's bytes 7F C0 00 01 are a NaN with a non-zero payload, so a reader or writer that
  // normalises NaN fails the byte-for-byte comparison in the nbt_root target.
  seeds.push_back(NbtBytes().root("Data").entry(3, "DataVersion").i32(3465).entry(8, "LevelName").text("世界")
                      .entry(4, "LastPlayed").i64(1700000000000).entry(5, "f").raw("\x7f\xc0\x00\x01")
                      .entry(6, "d").raw(std::string(8, '\x01')).end().str());
  // "Pos" holds two doubles in 16 raw bytes, "empty" has element type 0 and count 0, and "lists"
  // nests two lists: one int list holding 5, then an empty one.
  seeds.push_back(NbtBytes().root().entry(9, "Pos").u8(6).i32(2).raw(std::string(16, '\x40')).entry(9, "empty").u8(0)
                      .i32(0).entry(9, "lists").u8(9).i32(2).u8(3).i32(1).i32(5).u8(0).i32(0).end().str());
  seeds.push_back(NbtBytes().root().entry(7, "b").i32(3).raw("abc").entry(11, "i").i32(2).i32(1).i32(-1)
                      .entry(12, "l").i32(1).i64(-5).entry(10, "c").entry(2, "s").i16(-2).end().end().str());
  NbtBytes items;
  items.root().entry(9, "Inventory").u8(10).i32(3);
  // List elements carry no type or name of their own, so each pass writes just the item's tags and
  // the end() that closes it; the end() after the loop closes the root.
  for (int i = 0; i < 3; ++i) items.entry(8, "id").text("minecraft:stone").entry(1, "Count").u8(64).end();
  items.end();
  seeds.push_back(items.str());
  return seeds;
}

// A baseline frame header after an APP0 segment, and a progressive one.
std::vector<std::string> jpeg_seeds() {
  // The length is passed because the bytes contain NULs, where a plain C string would stop. The
  // frame header reads 8 bits, height 0x04B0 (1200), width 0x0640 (1600), one component.
  const std::string baseline("\xFF\xD8\xFF\xE0\x00\x04JF\xFF\xC0\x00\x0B\x08\x04\xB0\x06\x40\x01\x01\x11\x00\xFF\xDA\x00\x02\xFF\xD9", 27);
  std::string progressive = baseline;
  // Two bytes of start marker and six of APP0 put the frame marker at 8 and 9, so this turns FF C0
  // into FF C2.
  progressive[9] = '\xC2';
  return {baseline, progressive};
}

// Each family, plain and gzipped.
std::vector<std::string> schematic_seeds() {
  using namespace quendari::fakes;
  // Palette ids need not be contiguous: 300 takes two bytes as a varint (AC 02), while 0 and 1
  // take one. The four values fill the 2 x 2 x 1 volume.
  SpongeDocument sponge{.dims = {2, 2, 1}, .palette = {{"minecraft:air", 0}, {"minecraft:stone", 1}, {"oak_log[axis=y]", 300}},
                        .values = {0, 1, 300, 1}};
  SpongeDocument v3 = sponge;
  v3.version = 3;
  McEditDocument mcedit{.dims = {3, 1, 1}, .ids = {1, 0x123, 35}, .data = {0, 4, 14}, .add_blocks = true};
  // "291" is 0x123 in decimal, so this names the second block in ids, whose number does not fit in
  // one byte.
  mcedit.extra = NbtBytes().entry(10, "BlockIDs").entry(8, "291").text("minecraft:glass").end().str();
  LitematicRegion first{.position = {0, 0, 0}, .size = {2, 1, 2}, .palette = {"minecraft:air", "minecraft:stone",
                        "minecraft:oak_log[axis=x,waterlogged=false]", "a:b", "a:c"}, .entries = {1, 2, 3, 4}};
  // Negative sizes extend the region from its position towards lower coordinates; the volume is
  // still 2, matching the two entries.
  LitematicRegion second{.position = {3, 1, 0}, .size = {-2, -1, 1}, .entries = {1, 0}};
  std::vector<std::string> seeds;
  for (const std::string& plain : {sponge_bytes(sponge), sponge_bytes(v3), mcedit_bytes(mcedit),
                                   litematica_bytes({first, second})}) {
    seeds.push_back(plain);
    seeds.push_back(gzip_bytes(plain));
  }
  return seeds;
}

// A small chunk of each block layout: 1.18 and later, 1.13 to 1.17, numeric.
std::string chunk_nbt(int layout) {
  NbtBytes chunk;
  chunk.root().entry(3, "DataVersion").i32(layout == 0 ? 3465 : layout == 1 ? 2230 : 1343);
  // The older layouts wrap the chunk in "Level", which the extra end() at the bottom balances.
  if (layout != 0) chunk.entry(10, "Level");
  chunk.entry(9, layout == 0 ? "sections" : "Sections").u8(10).i32(1).entry(1, "Y").u8(0);
  if (layout == 0) {
    chunk.entry(10, "block_states").entry(9, "palette").u8(10).i32(2).entry(8, "Name").text("minecraft:air").end()
        .entry(8, "Name").text("minecraft:stone").entry(10, "Properties").entry(8, "a").text("b").end().end()
        .entry(12, "data").i32(256);
    // Each long packs sixteen 4-bit palette indices, all 1 (stone), so 256 longs cover the
    // section's 4096 blocks.
    for (int i = 0; i < 256; ++i) chunk.i64(0x1111111111111111);
    chunk.end();
  } else if (layout == 1) {
    chunk.entry(9, "Palette").u8(10).i32(2).entry(8, "Name").text("minecraft:air").end().entry(8, "Name")
        .text("minecraft:dirt").end().entry(12, "BlockStates").i32(256);
    // The 4-bit indices alternate between 1 and 0 here, giving dirt and air in turn.
    for (int i = 0; i < 256; ++i) chunk.i64(0x0101010101010101);
  } else {
    // Numeric ids take a byte per block (4096) and their data values half a byte (2048).
    chunk.entry(7, "Blocks").i32(4096).raw(std::string(4096, '\x01')).entry(7, "Data").i32(2048)
        .raw(std::string(2048, '\0'));
  }
  // Closes the section, then the root in layout 0 or "Level" in the others.
  chunk.end().end();
  if (layout != 0) chunk.end();
  return chunk.str();
}

std::vector<std::string> region_seeds() {
  using quendari::fakes::RegionBytes;
  std::vector<std::string> seeds;
  for (int layout = 0; layout < 3; ++layout) {
    seeds.push_back(RegionBytes().chunk(0, 2, quendari::fakes::zlib_bytes(chunk_nbt(layout))).str());
  }
  // Packing numbers follow the region format: 1 is gzip, 2 zlib and 3 uncompressed, so each
  // payload must be packed to match its number.
  seeds.push_back(RegionBytes().chunk(0, 1, quendari::fakes::gzip_bytes(chunk_nbt(0))).chunk(1, 3, chunk_nbt(1)).str());
  // Slot 1023 is the last of the 32 x 32 table, chunk (31, 31), which the region target reads. 130
  // is zlib (2) plus the 0x80 bit that marks data kept in a separate file, hence the empty
  // payload.
  seeds.push_back(RegionBytes().chunk(1023, 130, "").str());
  return seeds;
}

std::vector<std::string> level_dat_seeds() {
  std::vector<std::string> seeds;
  for (const auto& nbt : nbt_seeds()) seeds.push_back(quendari::fakes::gzip_bytes(nbt));
  return seeds;
}

std::vector<std::string> version_seeds() {
  const std::string parent =
      R"({"id":"b","mainClass":"M","arguments":{"game":["--x"],"jvm":["-Dy"]},"libraries":[{"name":"g:a:1"},)"
      R"({"name":"g:n:1","rules":[{"action":"allow","os":{"name":"linux"}}],"natives":{"linux":"natives-linux"}}]})";
  // The version target splits its input at the first NUL, child before parent. The NUL is added as
  // a char or a counted string because a "\0" literal would append nothing.
  return {std::string(R"({"id":"a","inheritsFrom":"b","libraries":[{"name":"g:a:2"}],"arguments":{"game":["--z"]}})") +
              '\0' + parent,
          R"({"id":"a","minecraftArguments":"--u ${auth_player_name}","jar":"b"})" + std::string(1, '\0') + parent};
}

std::vector<std::string> json_seeds() {
  // The last number is 2^64 - 1, the largest unsigned 64-bit value.
  return {R"({"a":[1,-2,3.5e10,true,false,null],"b":{"c":"\u00e9\n"}})", "[]", "  \"x\"  ", "18446744073709551615"};
}

std::vector<std::string> png_seeds() {
  using namespace quendari::accounts::testing;
  return {skin_png(), skin_png(32), make_png({.width = 16, .height = 16, .color_type = SPNG_COLOR_TYPE_GRAYSCALE})};
}

std::vector<std::string> mod_metadata_seeds() {
  // jar_seeds() picks items 0 and 3 by index as the Fabric JSON and the TOML, so their positions
  // matter.
  return {R"({"id":"a","name":"A","version":"1.0","metadata":{"name":"x"}})",
          R"({"quilt_loader":{"id":"q","version":"2","metadata":{"name":"Q"}}})",
          R"([{"modid":"old","name":"Old","version":"1.7.10"}])",
          "modLoader=\"javafml\"\n[[mods]]\nmodId=\"m\"\ndisplayName='M'\n"};
}

std::vector<std::string> options_seeds() {
  return {"version:3465\nlang:en_us\nmaxFps:120\r\n", "level-name=\\u4e16\\u754c\nmotd=A\\:B\n#c\n"};
}

std::vector<std::string> jar_seeds() {
  std::vector<std::string> seeds = quendari::fakes::zip_fuzz_seeds();
  seeds.push_back(quendari::fakes::build_zip({{"fabric.mod.json", mod_metadata_seeds()[0]},
                                              {"META-INF/mods.toml", mod_metadata_seeds()[3]},
                                              {"version.json", "{}"}}));
  return seeds;
}

// Codes of each mode, valid at the fuzz target's moment, in both record forms.
std::vector<std::string> invite_seeds() {
  const std::string key(64, 'a');
  // The expiry 1700003600 is one hour after the fixed moment the invite target checks against,
  // 1700000000.
  const std::vector<std::string> records = {
      R"({"v":1,"mode":"relay","endpoint":"wss://relay.example/ws","room":"r1","token":")" + key +
          R"(","host":"","port":0,"expires":1700003600,"version":"1.20.1"})",
      R"({"v":1,"mode":"direct","endpoint":"","room":"","token":"","host":"play.example.com","port":25565,)"
      R"("expires":1700003600,"version":"1.21"})",
      R"({"v":1,"mode":"p2p","endpoint":"","room":"","token":")" + key +
          R"(","host":"2001:db8::1","port":40000,"expires":1700003600,"version":"1.20.4"})",
      R"([1,"p2p","","",")" + key + R"(","203.0.113.7",40000,1700003600,"1.20.4"])",
  };
  std::vector<std::string> seeds;
  for (const auto& record : records) seeds.push_back("TV1-" + quendari::base64url_encode_unpadded(record));
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds <target> <dir>\n");
    return 2;
  }
  const std::string target = argv[1];
  const std::filesystem::path dir = argv[2];
  std::vector<std::string> seeds;
  if (target == "nbt_root") seeds = nbt_seeds();
  if (target == "schematic") seeds = schematic_seeds();
  if (target == "invite_code") seeds = invite_seeds();
  if (target == "jpeg_frame") seeds = jpeg_seeds();
  if (target == "zip_archive") seeds = quendari::fakes::zip_fuzz_seeds();
  if (target == "jar_entry" || target == "zip_stream") seeds = jar_seeds();
  if (target == "region_chunk") seeds = region_seeds();
  if (target == "level_dat") seeds = level_dat_seeds();
  if (target == "version_records") seeds = version_seeds();
  if (target == "strict_json") seeds = json_seeds();
  if (target == "png_checks") seeds = png_seeds();
  if (target == "mod_metadata") seeds = mod_metadata_seeds();
  if (target == "options_text") seeds = options_seeds();
  // An unknown target matches no name above and leaves the list empty, so it ends with status 2
  // before any directory is made.
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds for %s\n", target.c_str());
    return 2;
  }
  std::filesystem::create_directories(dir);
  for (std::size_t i = 0; i < seeds.size(); ++i) quendari::fakes::write_file(dir / ("seed-" + std::to_string(i)), seeds[i]);
  return 0;
}
