// Fuzzes a region file and the chunks in it: the location table, sector and
// length checks, every packing, then each section of a chunk that reads in
// every layout the decoder knows.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "formats/region_chunk.hpp"
#include "worlds/chunk_section.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quendari;

const fs::path& dimension() {
  static const fs::path dir = [] {
    char pattern[] = "/tmp/quendari-fuzz-region-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    fs::create_directories(fs::path(pattern) / "region");
    return fs::path(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(dimension() / "region" / "r.0.0.mca", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto cancel = std::make_shared<std::atomic<bool>>(false);
  for (const auto& [x, z] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{31, 31}}) {
    auto chunk = formats::read_region_chunk(dimension(), x, z);
    if (!chunk || !*chunk) continue;
    const auto& root = **chunk;
    const auto* sections = worlds::chunk_sections(worlds::chunk_block_data(root));
    if (!sections) continue;
    worlds::SectionDecoder decoder;
    worlds::DecodedSection out;
    for (const auto& section : sections->items) (void)decoder.decode(section, worlds::chunk_data_version(root), cancel, out);
  }
  return 0;
}
