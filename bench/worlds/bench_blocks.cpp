// Driver of the block part of bench/worlds/run.sh.
//   bench_blocks sections <dimension dir>   reads all 1,024 chunks of region/r.0.0.mca and decodes
//                                           every section into palette texts and indices
//   bench_blocks schem <dimension dir> <out dir>   a 128 x 64 x 128 selection (x, z 0..127, y from
//                                           the lowest section up): reading, encoding, gzip level 9;
//                                           leaves the unpacked document as out/doc.nbt
//   bench_blocks obj <out dir>              the worst-case model, a 64^3 checkerboard (786,432
//                                           faces), then the same bytes written by one write loop
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "formats/buffered_file_writer.hpp"
#include "formats/gzip_file_writer.hpp"
#include "formats/region_chunk.hpp"
#include "formats/sponge_schematic.hpp"
#include "platform/headless_app.hpp"
#include "state/app_state.hpp"
#include "worlds/chunk_section.hpp"
#include "worlds/model_export.hpp"
#include "worlds/schematic_export.hpp"
#include "worlds/selection_blocks.hpp"
#include "platform/heap_policy.hpp"
#include "bench/lib/stopwatch.hpp"
#include "tests/fakes/files.hpp"

namespace f = quendari::formats;
namespace w = quendari::worlds;

using quendari::bench::Stopwatch;
using quendari::fakes::read_file;

namespace {

// app comes before progress because members are initialised in declaration order and progress is
// built from app.
struct Progress {
  quendari::platform::HeadlessApp app;
  w::ExportProgress progress{app, "bench", quendari::system_clock()};
  Progress() { app.manage(std::make_shared<quendari::state::AppState>()); }
};

// Measures reading and decoding together: one untimed pass over the 32 x 32 chunks, then one timed
// pass doing the same work.
int sections(const std::string& dim) {
  w::SectionDecoder decoder;
  w::DecodedSection section;
  // Errors leave the lambda as exceptions because its return value is the pair of counts; main
  // catches them and exits with 1.
  auto run = [&] {
    std::size_t decoded = 0, nonzero = 0;
    for (int z = 0; z < 32; ++z) {
      for (int x = 0; x < 32; ++x) {
        // The result has two layers: the outer one carries a read error, the inner one is empty
        // when the region has no such chunk. Both end the run, since a gap would make the timing
        // cover less than 1,024 chunks.
        auto chunk = f::read_region_chunk(dim, x, z);
        if (!chunk) throw std::runtime_error(chunk.error());
        if (!*chunk) throw std::runtime_error("chunk missing");
        const auto& root = **chunk;
        const auto version = w::chunk_data_version(root);
        const auto* list = w::chunk_sections(w::chunk_block_data(root));
        if (!list) throw std::runtime_error("sections");
        for (const auto& item : list->items) {
          // The same decoder and section object serve every call, so the indices must be used
          // before the next decode.
          auto r = decoder.decode(item, version, nullptr, section);
          if (!r) throw std::runtime_error(r.error());
          // A successful decode can still yield no section; such items are left out of the count.
          if (!*r) continue;
          ++decoded;
          // Adds 1 when the section's first block is not palette entry 0, which gives a small
          // check on the decoded content beside the plain count.
          nonzero += section.indices[0] != 0;
        }
      }
    }
    return std::make_pair(decoded, nonzero);
  };
  run();  // warm-up
  Stopwatch watch;
  const auto [decoded, nonzero] = run();
  std::printf("{\"sections\":%zu,\"nonzero\":%zu,\"total_s\":%.6f,\"total_cpu_s\":%.6f}\n", decoded, nonzero,
              watch.wall_s(), watch.cpu_s());
  return 0;
}

int schem(const std::string& dim, const std::string& out) {
  // The lowest section of the region's first chunk gives the floor.
  auto first = f::read_region_chunk(dim, 0, 0);
  if (!first || !*first) return 1;
  const auto* list = w::chunk_sections(w::chunk_block_data(**first));
  // Starts far above any real section number so that the first Y replaces it.
  int low = 1 << 20;
  for (const auto& item : list->items) low = std::min(low, *f::nbt_as_int(f::nbt_get(item, "Y")));
  // Both ends are inclusive, and a section is 16 blocks high. With low = -4 the box runs from y =
  // -64 to -1, which is 64 layers or four sections.
  const w::Bounds box{0, 127, low * 16, low * 16 + 63, 0, 127};
  Progress progress;
  Stopwatch reading;
  auto blocks = w::read_selection_blocks(dim, box, 0, true, nullptr, progress.progress);
  const double read_s = reading.wall_s();
  if (!blocks) { std::fprintf(stderr, "%s\n", blocks.error().c_str()); return 1; }
  f::SchematicBlocks doc;
  doc.data_version = blocks->data_version;
  // These sizes must agree with the box above: 0..127 is 128 blocks, and low * 16 to low * 16 + 63
  // is 64.
  doc.width = 128;
  doc.height = 64;
  doc.length = 128;
  doc.palette = blocks->palette;
  doc.blocks = blocks->blocks;
  doc.block_entities = blocks->block_entities;
  doc.name = "bench";
  Stopwatch encoding;
  auto encoded = f::encode_sponge_schematic(doc, [] { return quendari::ok(); });
  const double encode_s = encoding.wall_s();
  if (!encoded) return 1;
  // Clears the result of an earlier run; the return value is ignored because on a first run there
  // is nothing to remove.
  std::remove((out + "/ours.schem").c_str());
  Stopwatch packing;
  if (!f::write_new_gzip_file(out + "/ours.schem", *encoded, w::kSchematicGzipLevel)) return 1;
  const double gzip_s = packing.wall_s();
  // Written after gzip_s has been taken, so saving the unpacked copy is in none of the three
  // times.
  std::ofstream(out + "/doc.nbt", std::ios::binary).write(encoded->data(), static_cast<std::streamsize>(encoded->size()));
  std::printf("{\"palette\":%zu,\"document_bytes\":%zu,\"read_s\":%.6f,\"encode_s\":%.6f,\"gzip_s\":%.6f}\n",
              blocks->palette.size(), encoded->size(), read_s, encode_s, gzip_s);
  return 0;
}

int obj(const std::string& out) {
  w::SelectionBlocks blocks;
  blocks.palette = {"minecraft:air", "minecraft:stone"};
  blocks.width = blocks.height = blocks.length = 64;
  blocks.blocks.resize(64 * 64 * 64);
  for (std::size_t i = 0; i < blocks.blocks.size(); ++i) {
    // Undoes the index order i = x + 64 * z + 4096 * y. For i = 4161 this gives x = 1, z = 1, y =
    // 1; the sum 3 is odd, so the block is stone.
    const std::size_t x = i % 64, z = i / 64 % 64, y = i / 4096;
    // Neighbours along an axis differ in parity, so no two stones touch and all six faces of each
    // show: 131,072 stones x 6 = 786,432 faces.
    blocks.blocks[i] = (x + y + z) % 2;
  }
  Progress progress;
  Stopwatch writing;
  if (auto r = w::export_world_obj(blocks, out, nullptr, progress.progress); !r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  const double obj_s = writing.wall_s();
  // Reading the files back happens between the two timings. Both are joined so that the plain
  // write moves as many bytes as the export did.
  const std::string bytes = read_file(out + "/world.obj") + read_file(out + "/world.mtl");
  // The lower bound to compare with: opening, writing and closing one file, with no formatting
  // work.
  Stopwatch plain;
  const int fd = ::open((out + "/plain.obj").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || !f::write_all_bytes(fd, bytes)) return 1;
  ::close(fd);
  const double plain_s = plain.wall_s();
  std::printf("{\"bytes\":%zu,\"obj_s\":%.6f,\"plain_s\":%.6f}\n", bytes.size(), obj_s, plain_s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();  // as the launcher does at start-up
  const std::string mode = argc > 1 ? argv[1] : "";
  // Catches what sections throws. Failures exit with 1, while a wrong mode or argument count falls
  // through to the usage text and 2.
  try {
    if (mode == "sections" && argc == 3) return sections(argv[2]);
    if (mode == "schem" && argc == 4) return schem(argv[2], argv[3]);
    if (mode == "obj" && argc == 3) return obj(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: bench_blocks sections <dim> | schem <dim> <out> | obj <out>\n");
  return 2;
}
