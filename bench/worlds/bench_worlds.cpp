// Driver of bench/worlds/run.sh.
//   bench_worlds inputs <dir>           writes level.nbt (a), bigtest.nbt (b) and region/r.0.0.mca (c)
//   bench_worlds nbt <file> <repeat>    reads and writes the document in memory, seconds per operation
//   bench_worlds region <dim dir>       reads all 1,024 chunks of r.0.0.mca; also the inflate share
//   bench_worlds save <dir>             writes a save of ~300 MiB (10,000 small files, 60 region files)
//   bench_worlds export <save> <zip> [min max]   export_world_zip, whole or clipped to x/z min..max
//   bench_worlds verify <zip>           opens, checks every name and reads every entry CRC-checked
//   bench_worlds copy <source> <target> copy_file_checked
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <zlib.h>

#include "formats/inflate_capped.hpp"
#include "formats/zip_archive.hpp"
#include "formats/zip_entry_name.hpp"
#include "platform/headless_app.hpp"
#include "worlds/archive_export.hpp"
#include "worlds/checked_copy.hpp"
#include "formats/nbt_reader.hpp"
#include "formats/nbt_writer.hpp"
#include "formats/region_chunk.hpp"
#include "tests/fakes/region_builder.hpp"
#include "platform/heap_policy.hpp"
#include "bench/lib/chunk_nbt.hpp"
#include "bench/lib/stopwatch.hpp"
#include "tests/fakes/files.hpp"

namespace f = quendari::formats;

using quendari::bench::Stopwatch;
using quendari::fakes::read_file;

namespace {

using quendari::bench::chunk_118;
using quendari::bench::compound;
using quendari::bench::document;
using quendari::bench::text;

// NBT stores numbers big-endian, so the top byte goes first: 64.0 has the bits 0x4050000000000000
// and becomes 40 50 followed by six zero bytes.
f::NbtValue f64(double v) {
  f::NbtDouble d;
  std::uint64_t bits;
  // Copying the bytes is the defined way to get at the bit pattern; a pointer cast would break the
  // aliasing rules.
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) d.bytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  return d;
}
// The four-byte counterpart of f64: 20.0f has the bits 0x41A00000 and becomes 41 A0 00 00.
f::NbtValue f32(float v) {
  f::NbtFloat d;
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  for (int i = 0; i < 4; ++i) d.bytes[i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
  return d;
}


// (a) a level.dat-shaped document whose player carries ~60,000 item stacks.
std::string level_shaped() {
  f::NbtList inventory(f::NbtKind::Compound);
  for (int i = 0; i < 60'000; ++i) {
    f::NbtList lore(f::NbtKind::String);
    // Doubled braces are fmt's escape for single ones, so the stored text is a small JSON object.
    // The number makes each item's text different.
    lore.items.push_back(text(fmt::format("{{\"text\":\"第 {} 件\"}}", i)));
    auto display = compound({{"Name", text(fmt::format("{{\"text\":\"物品 {}\"}}", i))}, {"Lore", lore}});
    f::NbtList enchantments(f::NbtKind::Compound);
    enchantments.items.push_back(compound({{"id", text("minecraft:sharpness")}, {"lvl", std::int16_t{5}}}));
    auto tag = compound({{"Damage", std::int32_t{i % 1500}}, {"display", display}, {"Enchantments", enchantments}});
    // The remainder keeps the slot in 0..35, which fits the signed byte; i itself would not. Slots
    // therefore repeat, item 36 being in slot 0 again, which is harmless in a list.
    inventory.items.push_back(compound({{"Slot", std::int8_t(i % 36)},
                                        {"id", text(i % 2 ? "minecraft:diamond_sword" : "minecraft:oak_planks")},
                                        {"Count", std::int8_t{1}},
                                        {"tag", tag}}));
  }
  f::NbtList pos(f::NbtKind::Double);
  for (double v : {12.5, 64.0, -300.25}) pos.items.push_back(f64(v));
  auto player = compound({{"Inventory", inventory}, {"Pos", pos}, {"Health", f32(20.0f)}, {"XpLevel", std::int32_t{30}}});
  auto rules = compound({{"doDaylightCycle", text("true")}, {"randomTickSpeed", text("3")}});
  auto data = compound({{"DataVersion", std::int32_t{3465}}, {"LevelName", text("基准世界")},
                        {"LastPlayed", std::int64_t{1'700'000'000'000}}, {"RandomSeed", std::int64_t{-42}},
                        {"SpawnX", std::int32_t{0}}, {"SpawnY", std::int32_t{64}}, {"SpawnZ", std::int32_t{0}},
                        {"allowCommands", std::int8_t{1}}, {"GameRules", rules}, {"Player", player}});
  // The root compound has an empty name and holds the single entry Data, as a level.dat does.
  return document("", compound({{"Data", data}}));
}

// (b) the shape of the classic small test document.
std::string bigtest_shaped() {
  f::NbtList longs(f::NbtKind::Long);
  for (std::int64_t v = 11; v <= 15; ++v) longs.items.push_back(v);
  f::NbtList compounds(f::NbtKind::Compound);
  for (int i = 0; i < 2; ++i) {
    compounds.items.push_back(compound({{"name", text(fmt::format("Compound tag #{}", i))},
                                        {"created-on", std::int64_t{1264099775885}}}));
  }
  f::NbtByteArray bytes;
  // The largest product, 999 * 999 * 255, is about 254 million and fits an int. The remainder is
  // 0..99 and fits the signed byte; n = 1 gives 262 % 100 = 62.
  for (int n = 0; n < 1000; ++n) bytes.items.push_back(static_cast<std::int8_t>((n * n * 255 + n * 7) % 100));
  auto nested = compound({{"egg", compound({{"name", text("Eggbert")}, {"value", f32(0.5f)}})},
                          {"ham", compound({{"name", text("Hampus")}, {"value", f32(0.75f)}})}});
  // The integer entries hold the largest value of their types, so a reader or writer that narrows
  // a number would change them.
  return document("Level", compound({{"longTest", std::int64_t{9223372036854775807}},
                                     {"shortTest", std::int16_t{32767}},
                                     {"stringTest", text("HELLO WORLD THIS IS A TEST STRING ÅÄÖ!")},
                                     {"floatTest", f32(0.49823147f)},
                                     {"intTest", std::int32_t{2147483647}},
                                     {"nested compound test", nested},
                                     {"listTest (long)", longs},
                                     {"listTest (compound)", compounds},
                                     {"byteTest", std::int8_t{127}},
                                     {"byteArrayTest", bytes},
                                     {"doubleTest", f64(0.4931287132182315)}}));
}

int inputs(const std::string& dir) {
  quendari::fakes::write_file(dir + "/level.nbt", level_shaped());
  quendari::fakes::write_file(dir + "/bigtest.nbt", bigtest_shaped());
  quendari::fakes::RegionBytes region;
  // Slots run along x first: i = 33 is chunk (1, 1). All 1,024 are filled, which the region mode
  // relies on, and the payloads are zlib streams, the only packing its inflate loop handles.
  for (int i = 0; i < 1024; ++i) region.chunk(i, 2, quendari::fakes::zlib_bytes(chunk_118(i % 32, i / 32)), 1);
  region.write(dir + "/region/r.0.0.mca");
  return 0;
}

// Times parsing and writing apart, on bytes already in memory, so no disk access is counted.
// Results are averages over repeat rounds.
int nbt(const std::string& file, int repeat) {
  const std::string bytes = read_file(file);
  // This tree is also the one the write loop below encodes, so it has to outlive the read loop.
  f::NbtRoot root = *f::read_nbt_root(bytes, f::kNbtMaxLengthCap);  // warm-up
  // Each tree is freed before the next read, inside the timing: the peer's
  // garbage collection runs inside its loop too.
  Stopwatch reading;
  for (int i = 0; i < repeat; ++i) {
    auto r = f::read_nbt_root(bytes, f::kNbtMaxLengthCap);
    if (!r) return 1;
  }
  const double read_s = reading.wall_s() / repeat, read_cpu_s = reading.cpu_s() / repeat;
  std::string out;
  Stopwatch writing;
  for (int i = 0; i < repeat; ++i) {
    // Emptying the string keeps its storage in practice, so later rounds measure encoding rather
    // than growing the buffer.
    out.clear();
    // The output must be as long as the input, which catches dropped or added data; the bytes
    // themselves are not compared.
    if (!f::write_nbt_document(out, root.name, root.value) || out.size() != bytes.size()) return 1;
  }
  const double write_s = writing.wall_s() / repeat, write_cpu_s = writing.cpu_s() / repeat;
  std::printf("{\"bytes\":%zu,\"read_s\":%.9f,\"read_cpu_s\":%.9f,\"write_s\":%.9f,\"write_cpu_s\":%.9f}\n",
              bytes.size(), read_s, read_cpu_s, write_s, write_cpu_s);
  return 0;
}

// Gives two figures: the full read of each chunk through read_region_chunk, and the decompression
// alone. Their difference is roughly the cost of file access and parsing.
int region(const std::string& dim) {
  auto run = [&] {
    std::size_t found = 0;
    for (int z = 0; z < 32; ++z) {
      for (int x = 0; x < 32; ++x) {
        auto chunk = f::read_region_chunk(dim, x, z);
        // A missing chunk is an error here, because the loop further down takes every one of the
        // 1,024 header slots as filled.
        if (!chunk || !*chunk) throw std::runtime_error("chunk");
        ++found;
      }
    }
    return found;
  };
  run();  // warm-up
  Stopwatch reading;
  const std::size_t chunks = run();
  const double total_s = reading.wall_s(), total_cpu_s = reading.cpu_s();
  // The inflate share: the same payloads decompressed alone.
  const std::string file = read_file(dim + "/region/r.0.0.mca");
  // Started after the file is in memory, so that only header decoding and inflating are timed.
  Stopwatch inflating;
  for (int i = 0; i < 1024; ++i) {
    // The file opens with a table of four-byte entries, one for each chunk: three bytes of sector
    // offset, then a sector count that is not needed here.
    const auto* loc = reinterpret_cast<const unsigned char*>(file.data() + 4 * i);
    // The offset is big-endian and counts sectors of 4,096 bytes. The bytes 00 00 02 give 2 * 4096
    // = 8192, the first place after the two header sectors.
    const std::size_t at = ((std::size_t{loc[0]} << 16) | (loc[1] << 8) | loc[2]) * 4096;
    const auto* head = reinterpret_cast<const unsigned char*>(file.data() + at);
    // A chunk begins with a big-endian length, and that length includes the packing byte which
    // follows it.
    const std::size_t length = (std::size_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    // Skips four length bytes and the packing byte, hence at + 5 and length - 1: a stored length
    // of 1001 means 1,000 bytes of zlib data. The packing byte is not looked at.
    if (!f::inflate_capped(f::Packing::zlib, std::string_view(file).substr(at + 5, length - 1), f::kChunkMaxBytes)) return 1;
  }
  const double inflate_s = inflating.wall_s(), inflate_cpu_s = inflating.cpu_s();
  std::printf("{\"chunks\":%zu,\"bytes\":%zu,\"total_s\":%.6f,\"total_cpu_s\":%.6f,\"inflate_s\":%.6f,"
              "\"inflate_cpu_s\":%.6f}\n",
              chunks, file.size(), total_s, total_cpu_s, inflate_s, inflate_cpu_s);
  return 0;
}

// A save of about 300 MiB: 10,000 small files of mixed content and 60 region
// files of 256 real compressed chunks each.
int save(const std::string& dir) {
  // A fixed seed makes every run write the same bytes, so timings of different runs compare.
  std::uint64_t seed = 42;
  // A linear congruential generator; the unsigned product wraps modulo 2^64 by design. The low
  // bits of such a generator repeat quickly, so the shift drops them and leaves a 31-bit value.
  auto next = [&] { seed = seed * 6364136223846793005ull + 1442695040888963407ull; return seed >> 33; };
  for (int i = 0; i < 10'000; ++i) {
    // Sizes fall in 2,000..9,999 bytes.
    std::string data(static_cast<std::size_t>(2000 + next() % 8000), '\0');
    // Every seventh byte is pseudo-random and the others cycle through the letters a to m, so the
    // files shrink when compressed but not to almost nothing.
    for (std::size_t j = 0; j < data.size(); ++j) data[j] = static_cast<char>(j % 7 == 0 ? next() : 'a' + j % 13);
    // Spreads the files over folders 0 to 19, 500 in each.
    quendari::fakes::write_file(fmt::format("{}/data/{}/{}.dat", dir, i / 500, i), data);
  }
  for (int r = 0; r < 60; ++r) {
    quendari::fakes::RegionBytes region;
    for (int i = 0; i < 256; ++i) {
      // World chunk coordinates, with eight regions to a row. The 256 chunks fill rows z = 0..7 of
      // their region; for r = 9 and i = 33 this is x = 33, z = 33.
      const int x = (r % 8) * 32 + i % 32, z = (r / 8) * 32 + i / 32;
      // The mask brings world coordinates back into the region: 33 & 31 = 1 on both axes gives
      // slot 1 + 32 = 33, which is i again. The chunk body still gets the world coordinates.
      region.chunk(static_cast<std::size_t>((x & 31) + 32 * (z & 31)), 2, quendari::fakes::zlib_bytes(chunk_118(x, z)), 1);
    }
    region.write(fmt::format("{}/region/r.{}.{}.mca", dir, r % 8, r / 8));
  }
  // Gzip-packed like a real level.dat, though the content is the small test document, not a level.
  quendari::fakes::write_file(dir + "/level.dat", quendari::fakes::gzip_bytes(bigtest_shaped()));
  return 0;
}

int export_zip(const std::string& save_dir, const std::string& zip, std::optional<std::pair<int, int>> span) {
  quendari::platform::HeadlessApp app;
  std::optional<quendari::worlds::Bounds> bounds;
  // One min..max pair serves both x and z, with y fixed at -64..319. Without a pair bounds stays
  // empty and the whole save is exported.
  if (span) bounds = quendari::worlds::Bounds{span->first, span->second, -64, 319, span->first, span->second};
  // Temporary data goes to the folder of the ZIP, not into the save being read.
  const auto temp = std::filesystem::path(zip).parent_path();
  Stopwatch watch;
  auto status = quendari::worlds::export_world_zip(save_dir, zip, temp, "overworld", bounds, nullptr,
                                                   {app, "bench", quendari::system_clock()});
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().c_str());
    return 1;
  }
  std::printf("{\"s\":%.4f,\"cpu_s\":%.4f,\"bytes\":%llu}\n", watch.wall_s(), watch.cpu_s(),
              static_cast<unsigned long long>(std::filesystem::file_size(zip)));
  return 0;
}

// The timing spans opening the archive, the name checks and the reading; the byte count is of
// unpacked data. Any failure gives exit status 1.
int verify(const std::string& zip) {
  Stopwatch watch;
  auto archive = f::open_zip_archive(zip);
  if (!archive) {
    std::fprintf(stderr, "%s\n", archive.error().c_str());
    return 1;
  }
  // One buffer serves all entries, so memory use does not grow with entry size.
  std::vector<char> buffer(64 * 1024);
  std::uint64_t bytes = 0;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->entry(i);
    // Comes before the directory test, so the names of directories are checked as well.
    if (!entry || !f::check_zip_entry_name(*entry)) return 1;
    if (entry->is_directory) continue;
    auto reader = archive->open_entry(i);
    if (!reader) return 1;
    // Reads until a call returns 0 bytes. An entry has to be drained to its end, since a CRC
    // covers the whole content and can only be compared there.
    for (;;) {
      auto got = reader->read(buffer.data(), buffer.size());
      if (!got) return 1;
      if (*got == 0) break;
      bytes += *got;
    }
  }
  std::printf("{\"s\":%.4f,\"cpu_s\":%.4f,\"bytes\":%llu}\n", watch.wall_s(), watch.cpu_s(),
              static_cast<unsigned long long>(bytes));
  return 0;
}

// The copy is timed as one call; on failure nothing is printed and only the exit status tells.
int copy(const std::string& source, const std::string& target) {
  Stopwatch watch;
  if (!quendari::worlds::copy_file_checked(source, target, nullptr)) return 1;
  std::printf("{\"s\":%.4f,\"cpu_s\":%.4f}\n", watch.wall_s(), watch.cpu_s());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();  // as the launcher does at start-up
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "inputs" && argc == 3) return inputs(argv[2]);
  if (mode == "nbt" && argc == 4) return nbt(argv[2], std::stoi(argv[3]));
  if (mode == "region" && argc == 3) return region(argv[2]);
  if (mode == "save" && argc == 3) return save(argv[2]);
  if (mode == "export" && argc == 4) return export_zip(argv[2], argv[3], std::nullopt);
  // The span needs both ends: with only a minimum argc is 5, no line matches, and the usage text
  // is printed with status 2.
  if (mode == "export" && argc == 6) return export_zip(argv[2], argv[3], std::make_pair(std::stoi(argv[4]), std::stoi(argv[5])));
  if (mode == "verify" && argc == 3) return verify(argv[2]);
  if (mode == "copy" && argc == 4) return copy(argv[2], argv[3]);
  std::fprintf(stderr, "usage: bench_worlds inputs|nbt|region|save|export|verify|copy ... (see the source)\n");
  return 2;
}
