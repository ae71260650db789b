// The saves of the browser test's world pages, made by our NBT, region and
// ZIP builders: a world with an icon, rules and terrain around its spawn, a
// world without cheats that also lies in the launcher's trash, a damaged save,
// two screenshots, an archive holding two worlds to import and an empty
// export folder.
//
//   e2e_worlds <fixture folder> <data folder>
//
// Prints one JSON line with the paths the test needs.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/skin_test_images.hpp"
#include "install/version_store_test_support.hpp"
#include "tests/fakes/zip_fixture.hpp"
#include "worlds/block_test_support.hpp"
#include "worlds/level_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace wt = quendari::worlds::testing;
using quendari::formats::NbtEntry;
using quendari::formats::NbtValue;

constexpr std::int32_t kDataVersion = 3465;  // 1.20.1
constexpr const char* kTrashId = "0f8e2c4a-7b1d-4c3e-9a6f-5d2b1e0c9a88";

// A 16x16 icon: a green field with a blue square, so it is seen in the list.
std::string world_icon() {
  quendari::accounts::testing::PngSpec spec;
  spec.width = 16;
  spec.height = 16;
  spec.rows.resize(16 * 16 * 4);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) {
      const bool inner = x >= 5 && x < 11 && y >= 5 && y < 11;
      auto* p = &spec.rows[(y * 16 + x) * 4];
      p[0] = inner ? 0x38 : 0x4c;
      p[1] = inner ? 0xbd : 0xaf;
      p[2] = inner ? 0xf8 : 0x50;
      p[3] = 255;
    }
  return quendari::accounts::testing::make_png(spec);
}

std::vector<NbtEntry> level_data(const std::string& name, std::int64_t last_played, bool cheats,
                                 std::vector<NbtEntry> rules) {
  return {{"LevelName", wt::text_value(name)},
          {"LastPlayed", wt::long_value(last_played)},
          {"allowCommands", wt::byte_value(cheats ? 1 : 0)},
          {"DataVersion", wt::int_value(kDataVersion)},
          {"SpawnX", wt::int_value(8)},
          {"SpawnY", wt::int_value(65)},
          {"SpawnZ", wt::int_value(8)},
          {"GameRules", NbtValue(quendari::formats::NbtCompound{std::move(rules)})}};
}

// Terrain around the spawn: stone at y 64, then grass in the west half of
// each chunk and water in the east half at y 65; air above.
void write_terrain(const fs::path& save) {
  wt::SectionBlocksSpec section;
  section.y = 4;
  section.palette = {"minecraft:air", "minecraft:stone", "minecraft:grass_block[snowy=false]", "minecraft:water[level=0]"};
  section.indices.assign(4096, 0);
  for (std::uint32_t z = 0; z < 16; ++z)
    for (std::uint32_t x = 0; x < 16; ++x) {
      section.indices[0 * 256 + z * 16 + x] = 1;
      section.indices[1 * 256 + z * 16 + x] = x < 8 ? 2 : 3;
    }
  std::vector<std::pair<std::pair<int, int>, NbtValue>> chunks;
  for (int cz = -2; cz <= 1; ++cz)
    for (int cx = -2; cx <= 1; ++cx) chunks.push_back({{cx, cz}, wt::chunk_root({wt::section_118(section)}, kDataVersion, false)});
  wt::write_chunks(save, chunks);
}

void write_level_file(const fs::path& save, std::vector<NbtEntry> data) {
  wt::write_level(save / "level.dat", wt::level_document(std::move(data)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: e2e_worlds <fixture folder> <data folder>\n";
    return 2;
  }
  const fs::path fixture = argv[1];
  const fs::path data = argv[2];
  try {
    // The instance's version record: the screenshot listing reads it.
    quendari::install::testing::write_record(data / "cache", "1.20.1", {{"id", "1.20.1"}});
    const fs::path game = fixture / "worlds-game";
    const fs::path saves = game / "saves";

    const fs::path alpha = saves / "Alpha";
    write_level_file(alpha, level_data("晴空岛", 1765890000000, true,
                                       {{"keepInventory", wt::text_value("false")},
                                        {"doDaylightCycle", wt::text_value("true")},
                                        {"randomTickSpeed", wt::text_value("3")},
                                        {"spawnRadius", wt::int_value(10)}}));
    quendari::fakes::write_file(alpha / "icon.png", world_icon());
    write_terrain(alpha);

    const fs::path beta = saves / "Beta";
    write_level_file(beta, level_data("旧矿井", 1765800000000, false, {{"doFireTick", wt::text_value("true")}}));

    // Not gzip: listed with the reader's message.
    quendari::fakes::write_file(saves / "Broken" / "level.dat", "this is no level data");

    // The same world as Beta, kept in the trash with its former place.
    const fs::path entry = data / "trash" / kTrashId;
    write_level_file(entry / "data", level_data("旧矿井", 1765800000000, false, {{"doFireTick", wt::text_value("true")}}));
    quendari::fakes::write_file(entry / "info.json",
                                nlohmann::json{{"original", beta.string()}, {"deleted_at", 1765850000}}.dump());

    const std::string shot = quendari::accounts::testing::make_png({.width = 8, .height = 8});
    quendari::fakes::write_file(game / "screenshots" / "2025-12-01_20.15.03.png", shot);
    quendari::fakes::write_file(game / "screenshots" / "2025-12-02_21.40.11.png", shot);

    // An archive of two worlds, packed as level.dat files of their own.
    const fs::path sources = fixture / "world-sources";
    write_level_file(sources / "Gamma", level_data("远航者", 1765700000000, true, {{"doMobSpawning", wt::text_value("true")}}));
    write_level_file(sources / "Delta", level_data("三角洲", 1765600000000, true, {}));
    auto bytes = [](const fs::path& file) {
      std::ifstream in(file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const fs::path archive = fixture / "旅行存档.zip";
    quendari::fakes::write_zip(archive, {{"saves/Gamma/level.dat", bytes(sources / "Gamma" / "level.dat")},
                                         {"saves/Gamma/data/raids.dat", "x"},
                                         {"saves/Delta/level.dat", bytes(sources / "Delta" / "level.dat")}});
    fs::remove_all(sources);

    const fs::path exports = fixture / "exports";
    fs::create_directories(exports);

    std::cout << nlohmann::json{{"game_dir", game.string()},
                                {"import_zip", archive.string()},
                                {"export_dir", exports.string()},
                                {"trash_id", kTrashId}}
                     .dump()
              << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "e2e_worlds: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
