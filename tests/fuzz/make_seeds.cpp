// Writes the starting corpus of each fuzz target from the tests' own builders.
//   make_seeds <target> <dir>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/nbt_builder.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/schematic_documents.hpp"
#if __has_include("tests/fakes/zip_builder.hpp")
#include "tests/fakes/zip_builder.hpp"
#define HAVE_ZIP_BUILDER 1
#endif

namespace {

using quendari::fakes::NbtBytes;

std::vector<std::string> nbt_seeds() {
  std::vector<std::string> seeds;
  seeds.push_back(NbtBytes().root().end().str());
  seeds.push_back(NbtBytes().root("Data").entry(3, "DataVersion").i32(3465).entry(8, "LevelName").text("世界")
                      .entry(4, "LastPlayed").i64(1700000000000).entry(5, "f").raw("\x7f\xc0\x00\x01")
                      .entry(6, "d").raw(std::string(8, '\x01')).end().str());
  seeds.push_back(NbtBytes().root().entry(9, "Pos").u8(6).i32(2).raw(std::string(16, '\x40')).entry(9, "empty").u8(0)
                      .i32(0).entry(9, "lists").u8(9).i32(2).u8(3).i32(1).i32(5).u8(0).i32(0).end().str());
  seeds.push_back(NbtBytes().root().entry(7, "b").i32(3).raw("abc").entry(11, "i").i32(2).i32(1).i32(-1)
                      .entry(12, "l").i32(1).i64(-5).entry(10, "c").entry(2, "s").i16(-2).end().end().str());
  NbtBytes items;
  items.root().entry(9, "Inventory").u8(10).i32(3);
  for (int i = 0; i < 3; ++i) items.entry(8, "id").text("minecraft:stone").entry(1, "Count").u8(64).end();
  items.end();
  seeds.push_back(items.str());
  return seeds;
}

// Each family, plain and gzipped.
std::vector<std::string> schematic_seeds() {
  using namespace quendari::fakes;
  SpongeDocument sponge{.dims = {2, 2, 1}, .palette = {{"minecraft:air", 0}, {"minecraft:stone", 1}, {"oak_log[axis=y]", 300}},
                        .values = {0, 1, 300, 1}};
  SpongeDocument v3 = sponge;
  v3.version = 3;
  McEditDocument mcedit{.dims = {3, 1, 1}, .ids = {1, 0x123, 35}, .data = {0, 4, 14}, .add_blocks = true};
  mcedit.extra = NbtBytes().entry(10, "BlockIDs").entry(8, "291").text("minecraft:glass").end().str();
  LitematicRegion first{.position = {0, 0, 0}, .size = {2, 1, 2}, .palette = {"minecraft:air", "minecraft:stone",
                        "minecraft:oak_log[axis=x,waterlogged=false]", "a:b", "a:c"}, .entries = {1, 2, 3, 4}};
  LitematicRegion second{.position = {3, 1, 0}, .size = {-2, -1, 1}, .entries = {1, 0}};
  std::vector<std::string> seeds;
  for (const std::string& plain : {sponge_bytes(sponge), sponge_bytes(v3), mcedit_bytes(mcedit),
                                   litematica_bytes({first, second})}) {
    seeds.push_back(plain);
    seeds.push_back(gzip_bytes(plain));
  }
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
#ifdef HAVE_ZIP_BUILDER
  if (target == "zip_archive") seeds = quendari::fakes::zip_fuzz_seeds();
#endif
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds for %s\n", target.c_str());
    return 2;
  }
  std::filesystem::create_directories(dir);
  for (std::size_t i = 0; i < seeds.size(); ++i) quendari::fakes::write_file(dir / ("seed-" + std::to_string(i)), seeds[i]);
  return 0;
}
