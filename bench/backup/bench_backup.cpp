// Driver of bench/backup/run.sh.
//   bench_backup worlds <dir>            writes <dir>/regions (64 region files of 4 MiB in the real
//                                        layout, level data) and <dir>/small (20,000 files of 200 B-8 KiB)
//   bench_backup pack <world> <cache>    collects and packs the world (fixed key) into the cache;
//                                        prints files, bytes in and out, wall and processor seconds
//   bench_backup random-world <dir>      a world of level.dat and 64 region files of 4 MiB random
//                                        bytes (the upload benchmark: nothing for deflate to gain)
#include <cstdio>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "backup/device_key.hpp"
#include "backup/pack_backup_files.hpp"
#include "backup/world_collection.hpp"
#include "bench/lib/chunk_nbt.hpp"
#include "bench/lib/stopwatch.hpp"
#include "core/digest_hex.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/region_builder.hpp"

namespace fs = std::filesystem;
using namespace quendari;

namespace {

// Common length of the region files: worlds() fits its chunks to it and random_world() fills it
// completely.
constexpr std::size_t kRegionBytes = 4u * 1024 * 1024;

void level_data(const fs::path& world) {
  fakes::write_file(world / "level.dat",
                    fakes::gzip_bytes(bench::document("", bench::compound({{"Data", bench::compound({{"LevelName", bench::text("bench")}})}}))));
  fakes::write_file(world / "level.dat_old", fakes::read_file(world / "level.dat"));
}

// Repeatable input: chunk contents depend on coordinates only, and the small files come from a
// generator with a fixed seed.
int worlds(const fs::path& dir) {
  const fs::path regions = dir / "regions";
  level_data(regions);
  for (int r = 0; r < 64; ++r) {
    fakes::RegionBytes region;
    for (int i = 0; i < 1024 && region.str().size() < kRegionBytes; ++i) {
      // The region's grid position gives the chunk offset and i gives the place inside its 32 by
      // 32 square. For r = 9 and i = 33, x and z are both 1 * 32 + 1 = 33, which belongs in
      // r.1.1.mca.
      const int x = (r % 8) * 32 + i % 32, z = (r / 8) * 32 + i / 32;
      region.chunk(static_cast<std::size_t>(i), 2, fakes::zlib_bytes(bench::chunk_118(x, z)), 1);
    }
    // Gives every region the same length, however well its chunks compressed.
    region.str().resize(kRegionBytes, '\0');
    region.write(regions / "region" / fmt::format("r.{}.{}.mca", r % 8, r / 8));
  }
  const fs::path small = dir / "small";
  level_data(small);
  std::uint64_t seed = 42;
  auto next = [&] {
    // Linear congruential step, wrapping modulo 2^64. The shift returns the upper 31 bits, because
    // the low bits of such a generator repeat after short periods.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
  };
  // level_data() has already written two of the 20,000 files.
  for (int i = 0; i < 20'000 - 2; ++i) {
    std::string data(static_cast<std::size_t>(200 + next() % 8000), '\0');
    // Every seventh byte is pseudo-random and the others cycle through 'a' to 'm', so deflate can
    // shrink the data, but not to almost nothing.
    for (std::size_t j = 0; j < data.size(); ++j) data[j] = static_cast<char>(j % 7 == 0 ? next() : 'a' + j % 13);
    // At most 500 files share a folder: i = 1234 goes to data/2/1234.dat.
    fakes::write_file(small / fmt::format("data/{}/{}.{}", i / 500, i, i % 3 == 0 ? "json" : "dat"), data);
  }
  return 0;
}

int random_world(const fs::path& dir) {
  level_data(dir);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::string bytes(kRegionBytes, '\0');
  for (int r = 0; r < 64; ++r) {
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      // Xorshift step. The state must start non-zero, since zero would stay zero, and it carries
      // on from file to file so the regions differ.
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      // Eight bytes per step fit exactly, as kRegionBytes is a multiple of 8.
      std::memcpy(bytes.data() + i, &state, 8);
    }
    fakes::write_file(dir / "region" / fmt::format("r.{}.{}.mca", r % 8, r / 8), bytes);
  }
  return 0;
}

int pack(const fs::path& world, const fs::path& cache) {
  backup::Key32 seed;
  // A fixed seed, bytes 0, 1, 2 and so on, gives each run the same key input.
  for (std::size_t i = 0; i < seed.size(); ++i) seed.bytes[i] = static_cast<unsigned char>(i);
  auto key = backup::device_key_from_seed(sha256_hex("bench machine"), seed);
  if (!key) return 1;
  fs::create_directories(cache);
  // Started after the key and cache folder are ready, so only collecting and packing are timed.
  bench::Stopwatch watch;
  auto collection = backup::collect_backup_files(world);
  if (!collection) {
    std::fprintf(stderr, "%s\n", collection.error().c_str());
    return 1;
  }
  auto records = backup::pack_backup_files(collection->files, cache, *key, runtime::make_cancel_flag());
  if (!records) {
    std::fprintf(stderr, "%s\n", records.error().c_str());
    return 1;
  }
  // Both clocks are read before the totals are summed, which keeps reporting out of the figures.
  const double wall = watch.wall_s(), cpu = watch.cpu_s();
  std::uint64_t in = 0, out = 0;
  for (const auto& r : *records) {
    in += r.size;
    out += r.encrypted_size;
  }
  std::printf("%zu %llu %llu %.3f %.3f\n", records->size(), static_cast<unsigned long long>(in),
              static_cast<unsigned long long>(out), wall, cpu);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "worlds" && argc == 3) return worlds(argv[2]);
  if (mode == "pack" && argc == 4) return pack(argv[2], argv[3]);
  if (mode == "random-world" && argc == 3) return random_world(argv[2]);
  std::fprintf(stderr, "usage: bench_backup worlds <dir> | pack <world> <cache> | random-world <dir>\n");
  return 2;
}
