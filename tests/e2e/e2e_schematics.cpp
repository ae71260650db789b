// The structure files of the browser test's schematic tab, made by our NBT
// builders: a small house, an empty file, a 17 MiB file over the preview
// limit, a checkerboard over the face limit, three files to import (one a
// duplicate name), a version store whose jar holds coloured stone and planks,
// and a meminfo file for a machine of the normal profile.
//
//   e2e_schematics <fixture folder> <data folder>
//
// Prints one JSON line with the paths the test needs.
#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "install/version_store_test_support.hpp"
#include "schematics/model_test_support.hpp"
#include "schematics/schematics_test_support.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/schematic_documents.hpp"

namespace {

namespace fs = std::filesystem;
using quendari::fakes::SpongeDocument;
using quendari::fakes::sponge_bytes;
using quendari::fakes::write_file;

const std::vector<std::pair<std::string, int>> kPalette{{"minecraft:air", 0}, {"minecraft:stone", 1}, {"minecraft:oak_planks", 2}};

// Stone and planks alternating, with one hole, so several colours show.
std::string house() {
  SpongeDocument d{.dims = {3, 2, 2}, .palette = kPalette, .values = {1, 2, 1, 2, 1, 2, 2, 1, 0, 1, 2, 1}};
  return sponge_bytes(d);
}

// Every other block filled: six visible faces each, far over 100000.
std::string checkerboard() {
  constexpr int kSide = 40;
  SpongeDocument d{.dims = {kSide, kSide, kSide}, .palette = kPalette, .values = {}};
  for (int y = 0; y < kSide; ++y)
    for (int z = 0; z < kSide; ++z)
      for (int x = 0; x < kSide; ++x) d.values.push_back((x + y + z) % 2 == 0 ? 1 : 0);
  return sponge_bytes(d);
}

std::string column(int height) {
  SpongeDocument d{.dims = {1, height, 1}, .palette = kPalette, .values = std::vector<std::uint32_t>(static_cast<std::size_t>(height), 2)};
  return sponge_bytes(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: e2e_schematics <fixture folder> <data folder>\n";
    return 2;
  }
  const fs::path fixture = argv[1];
  const fs::path data = argv[2];
  try {
    const fs::path store = data / "cache";
    quendari::install::testing::write_record(store, "1.20.1", {{"id", "1.20.1"}});
    quendari::schematics::testing::GameResources jar;
    jar.cube_block("stone", {200, 40, 40, 255});
    jar.cube_block("oak_planks", {40, 60, 210, 255});
    jar.write_jar(store / "versions" / "1.20.1" / "1.20.1.jar");

    const fs::path game = fixture / "schematics-game";
    const fs::path folder = game / "schematics";
    write_file(folder / "house.schem", house());
    write_file(folder / "empty.schem", "");
    write_file(folder / "huge.schem", std::string(17u * 1'048'576u, '\0'));
    write_file(folder / "checker.schem", checkerboard());

    const fs::path sources = fixture / "schematic-sources";
    write_file(sources / "tower.schem", column(4));
    write_file(sources / "wall.schem", column(2));
    write_file(sources / "house.schem", column(3));

    const fs::path meminfo = fixture / "meminfo";
    write_file(meminfo, quendari::schematics::testing::meminfo_text(12'000, 6'000));

    std::cout << nlohmann::json{{"game_dir", game.string()},
                                {"imports", {(sources / "tower.schem").string(), (sources / "wall.schem").string()}},
                                {"duplicate", (sources / "house.schem").string()},
                                {"meminfo", meminfo.string()}}
                     .dump()
              << std::endl;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
