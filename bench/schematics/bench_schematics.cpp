// Driver of bench/schematics/run.sh.
//   bench_schematics inputs <dir> <names file>   writes a.schem, b.schematic, c.litematic, d.schem (gzip)
//   bench_schematics parse <file> <kind>         median of 5 parses after a warm-up, with its phases
//   bench_schematics preview-inputs <game dir>   colour-<n>.schem (n 0..5) and precise.schem in its
//                                                schematics folder, the version record and a client
//                                                jar of 1,000 textures and 4,000 models
//   bench_schematics base64 <schem>              the colour mesh's vertex bytes: our base64 of them,
//                                                median of 5 after a warm-up; the bytes go to <schem>.bin;
//                                                with the parse, the mesh and the answer's JSON text apart
//   bench_schematics precise <game dir>          the textured mesh of precise.schem in process
// Parses run under the large profile, set on this thread.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/lib/stopwatch.hpp"
#include "formats/nbt_reader.hpp"
#include "content/preview_images.hpp"
#include "core/base64.hpp"
#include "core/compact_json.hpp"
#include "schematics/color_mesh.hpp"
#include "schematics/textured_mesh.hpp"
#include "schematics/format_readers.hpp"
#include "schematics/schematic_container.hpp"
#include "schematics/schematic_reader.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/schematic_documents.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace {

using namespace quendari;
namespace fs = std::filesystem;

constexpr int kRuns = 5;

// Deterministic: the same files on every run and machine.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  bool chance(std::uint64_t percent) { return next() % 100 < percent; }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

std::vector<std::string> read_names(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// (a) Sponge v2, 1024 x 16 x 128, 23 % of blocks from 999 names, air the rest:
// 1,000 palette entries.
std::string sponge_large(const std::vector<std::string>& names) {
  fakes::SpongeDocument d{.dims = {1024, 16, 128}, .palette = {{"minecraft:air", 0}}};
  for (int i = 1; i < 1'000; ++i) d.palette.emplace_back("minecraft:" + names.at(static_cast<std::size_t>(i - 1)), i);
  Random random;
  d.values.resize(1024 * 16 * 128);
  for (auto& v : d.values) v = random.chance(23) ? 1 + random.below(999) : 0;
  d.extra = fakes::NbtBytes().entry(3, "DataVersion").i32(3465).str();
  return fakes::gzip_bytes(fakes::sponge_bytes(d));
}

// (b) MCEdit 256 x 32 x 256, air and 15 other legacy pairs, no AddBlocks.
std::string mcedit_large() {
  const std::pair<std::uint16_t, std::uint8_t> pairs[] = {{1, 0}, {1, 1}, {1, 3}, {1, 5}, {2, 0}, {3, 0}, {4, 0}, {5, 0},
                                                          {5, 1}, {12, 0}, {13, 0}, {17, 0}, {35, 14}, {20, 0}, {45, 0}};
  fakes::McEditDocument d{.dims = {256, 32, 256}, .ids = {}, .data = {}};
  Random random;
  for (int i = 0; i < 256 * 32 * 256; ++i) {
    const bool solid = random.chance(23);
    const auto& pair = pairs[random.below(15)];
    d.ids.push_back(solid ? pair.first : 0);
    d.data.push_back(solid ? pair.second : 0);
  }
  return fakes::gzip_bytes(fakes::mcedit_bytes(d));
}

// (c) Litematica v6: 32 regions of 64 x 16 x 64 in an 8 x 4 grid, 256-entry palettes.
std::string litematica_large(const std::vector<std::string>& names) {
  std::vector<fakes::LitematicRegion> regions;
  Random random;
  for (int r = 0; r < 32; ++r) {
    fakes::LitematicRegion region{.position = {(r % 8) * 64, 0, (r / 8) * 64}, .size = {64, 16, 64},
                                  .palette = {"minecraft:air"}, .entries = {}};
    for (int i = 1; i < 256; ++i) region.palette.push_back("minecraft:" + names.at(static_cast<std::size_t>((r * 31 + i) % 999)));
    region.entries.resize(64 * 16 * 64);
    for (auto& e : region.entries) e = random.chance(23) ? 1 + random.below(255) : 0;
    regions.push_back(std::move(region));
  }
  return fakes::gzip_bytes(fakes::litematica_bytes(regions));
}

// (d) Sponge 64^3 with exactly 100,000 blocks: small enough for a thumbnail.
std::string sponge_thumbnail(const std::vector<std::string>& names) {
  fakes::SpongeDocument d{.dims = {64, 64, 64}, .palette = {{"minecraft:air", 0}}};
  for (int i = 1; i < 64; ++i) d.palette.emplace_back("minecraft:" + names.at(static_cast<std::size_t>(i * 13)), i);
  d.values.resize(64 * 64 * 64);
  // Multiplying by an odd number permutes the indices, so exactly 100,000 are chosen.
  for (std::uint32_t i = 0; i < d.values.size(); ++i) d.values[i] = (i * 2'654'435'761u) % 262'144 < 100'000 ? 1 + i % 63 : 0;
  d.extra = fakes::NbtBytes().entry(3, "DataVersion").i32(3465).str();
  return fakes::gzip_bytes(fakes::sponge_bytes(d));
}

// Blocks that touch nothing, and one row of three: exactly 200,000 exposed
// faces, the large profile's limit. `variant` changes the bytes, not the faces.
fakes::SpongeDocument preview_blocks(int variant, int states) {
  fakes::SpongeDocument d{.dims = {100, 10, 80}, .palette = {{"minecraft:air", 0}}};
  for (int i = 1; i <= states; ++i) d.palette.emplace_back("minecraft:b" + std::to_string(i - 1), i);
  d.values.assign(100 * 10 * 80, 0);
  int placed = 0;
  for (std::uint32_t i = 0; i < d.values.size() && placed < 33'331; ++i) {
    const std::uint32_t x = i % 100, z = i / 100 % 80, y = i / 8'000;
    if (z > 77 || (x + y + z) % 2 != 0) continue;
    d.values[i] = 1 + static_cast<std::uint32_t>(placed++ % states);
  }
  for (std::uint32_t x = 0; x < 3; ++x) d.values[79 * 100 + x] = 1;
  d.extra = fakes::NbtBytes().entry(3, "Variant").i32(variant).str();
  return d;
}

// 1,000 block states, each a cube whose model has a chain of three parents
// (4,000 models) and a texture of its own (1,000 textures of 16 x 16).
void write_client_jar(const fs::path& jar) {
  std::vector<fakes::ZipEntry> entries;
  for (int i = 0; i < 1'000; ++i) {
    const std::string name = "b" + std::to_string(i);
    const auto shade = static_cast<std::uint8_t>(i % 256);
    std::vector<std::uint8_t> rgba;
    for (int p = 0; p < 256; ++p) rgba.insert(rgba.end(), {shade, static_cast<std::uint8_t>(p), 100, 255});
    entries.push_back({"assets/minecraft/textures/block/" + name + ".png", *content::encode_preview_png(16, 16, rgba)});
    entries.push_back({"assets/minecraft/blockstates/" + name + ".json",
                       R"({"variants":{"":{"model":"block/)" + name + R"("}}})"});
    entries.push_back({"assets/minecraft/models/block/" + name + ".json",
                       R"({"parent":"block/)" + name + R"(_p1","textures":{"all":"block/)" + name + R"("}})"});
    entries.push_back({"assets/minecraft/models/block/" + name + "_p1.json",
                       R"({"parent":"block/)" + name + R"(_p2","textures":{"particle":"#all"}})"});
    entries.push_back({"assets/minecraft/models/block/" + name + "_p2.json",
                       R"({"parent":"block/)" + name + R"(_p3","textures":{"side":"#all"}})"});
    std::string faces;
    for (const char* face : {"down", "up", "north", "south", "west", "east"}) {
      faces += std::string(faces.empty() ? "" : ",") + "\"" + face + R"(":{"texture":"#side","cullface":")" + face + "\"}";
    }
    entries.push_back({"assets/minecraft/models/block/" + name + "_p3.json",
                       R"({"elements":[{"from":[0,0,0],"to":[16,16,16],"faces":{)" + faces + "}}]}"});
  }
  fakes::write_zip(jar, entries);
}

int preview_inputs(const fs::path& game) {
  for (int variant = 0; variant < 6; ++variant) {
    fakes::write_file(game / "schematics" / ("colour-" + std::to_string(variant) + ".schem"),
                      fakes::gzip_bytes(fakes::sponge_bytes(preview_blocks(variant, 16))));
  }
  fakes::write_file(game / "schematics" / "precise.schem", fakes::gzip_bytes(fakes::sponge_bytes(preview_blocks(0, 1'000))));
  fakes::write_file(game / "versions" / "1.20.1" / "1.20.1.json",
                    R"({"id":"1.20.1","type":"release","mainClass":"net.minecraft.client.main.Main","libraries":[]})");
  write_client_jar(game / "versions" / "1.20.1" / "1.20.1.jar");
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Median of kRuns runs after one warm-up.
double timed(const std::function<void()>& work) {
  work();
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    bench::Stopwatch watch;
    work();
    runs.push_back(watch.wall_s());
  }
  return median(runs);
}

int parse(const fs::path& file, const std::string& kind) {
  const std::string bytes = fakes::read_file(file);
  schematics::ScopedPreviewLimits large(schematics::kLargeLimits);
  const auto& limits = schematics::current_preview_limits();
  auto parsed = schematics::parse_schematic(bytes, kind);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), parsed.error().c_str());
    return 1;
  }
  const double total = timed([&] { (void)schematics::parse_schematic(bytes, kind); });
  const double unpack = timed([&] { (void)schematics::unpack_schematic(bytes, limits); });
  auto nbt = schematics::unpack_schematic(bytes, limits);
  const double prescan = timed([&] { (void)schematics::prescan_schematic_nbt(nbt->bytes, limits); });
  const double decode = timed([&] { (void)formats::read_nbt_root(nbt->bytes, limits.array_items); });
  auto root = formats::read_nbt_root(nbt->bytes, limits.array_items);
  const double blocks = timed([&] {
    schematics::SchematicPalette palette;
    (void)schematics::read_schematic_blocks(root->value, kind, palette, limits);
  });
  std::printf(
      "{\"s\":%.6f,\"unpack_s\":%.6f,\"prescan_s\":%.6f,\"decode_s\":%.6f,\"blocks_s\":%.6f,\"finish_s\":%.6f,"
      "\"block_count\":%llu,\"face_count\":%llu,\"thumbnail\":%s}\n",
      total, unpack, prescan, decode, blocks, std::max(0.0, total - unpack - prescan - decode - blocks),
      static_cast<unsigned long long>(parsed->block_count), static_cast<unsigned long long>(parsed->face_count),
      parsed->thumbnail.empty() ? "false" : "true");
  return 0;
}

// The textured mesh of precise.schem over the game folder's client jar, in
// process: median of 5 after a warm-up.
int precise_mesh(const fs::path& game) {
  schematics::ScopedPreviewLimits large(schematics::kLargeLimits);
  auto parsed = schematics::parse_schematic(fakes::read_file(game / "schematics" / "precise.schem"), "schem");
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().c_str());
    return 1;
  }
  const std::vector<fs::path> sources{game / "versions" / "1.20.1" / "1.20.1.jar"};
  auto mesh = schematics::build_textured_mesh(schematics::kLargeLimits, *parsed, sources);
  if (!mesh) {
    std::fprintf(stderr, "%s\n", mesh.error().c_str());
    return 1;
  }
  const double s = timed([&] { (void)schematics::build_textured_mesh(schematics::kLargeLimits, *parsed, sources); });
  std::printf("{\"s\":%.6f,\"faces\":%llu}\n", s, static_cast<unsigned long long>(mesh->faces));
  return 0;
}

int base64_of_mesh(const fs::path& file) {
  schematics::ScopedPreviewLimits large(schematics::kLargeLimits);
  auto parsed = schematics::parse_schematic(fakes::read_file(file), "schem");
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), parsed.error().c_str());
    return 1;
  }
  auto bytes = schematics::color_mesh_bytes(*parsed);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().c_str());
    return 1;
  }
  fakes::write_file(file.string() + ".bin", *bytes);
  const std::string text = fakes::read_file(file);
  const double parse_s = timed([&] { (void)schematics::parse_schematic(text, "schem"); });
  const double mesh_s = timed([&] { (void)schematics::color_mesh_bytes(*parsed); });
  const double s = timed([&] { (void)base64_encode(*bytes); });
  // What the channel does with the answer: one JSON text of it.
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["mesh_base64"] = base64_encode(*bytes);
  const double json_s = timed([&] { (void)compact_json(answer); });
  std::printf("{\"s\":%.6f,\"bytes\":%zu,\"parse_s\":%.6f,\"mesh_s\":%.6f,\"json_s\":%.6f}\n", s, bytes->size(),
              parse_s, mesh_s, json_s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "inputs") {
    const fs::path dir = args[1];
    const auto names = read_names(args[2]);
    if (names.size() < 999) {
      std::fprintf(stderr, "need 999 block names, got %zu\n", names.size());
      return 1;
    }
    fakes::write_file(dir / "a.schem", sponge_large(names));
    fakes::write_file(dir / "b.schematic", mcedit_large());
    fakes::write_file(dir / "c.litematic", litematica_large(names));
    fakes::write_file(dir / "d.schem", sponge_thumbnail(names));
    return 0;
  }
  if (args.size() == 3 && args[0] == "parse") return parse(args[1], args[2]);
  if (args.size() == 2 && args[0] == "preview-inputs") return preview_inputs(args[1]);
  if (args.size() == 2 && args[0] == "base64") return base64_of_mesh(args[1]);
  if (args.size() == 2 && args[0] == "precise") return precise_mesh(args[1]);
  std::fprintf(stderr, "usage: bench_schematics inputs <dir> <names> | parse <file> <kind> | preview-inputs <game> | "
                       "base64 <schem>\n");
  return 2;
}
