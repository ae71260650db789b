#pragma once
// The interface files compiled into the executable. The table itself is
// generated at build time (tools/embed_files.cpp) from the built interface:
// each file Brotli-compressed, looked up through a perfect hash of its path.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quendari::app {

struct EmbeddedFile {
  std::string_view path;          // "/index.html"
  std::string_view mime;          // "text/html"
  std::span<const unsigned char> compressed;
  std::size_t size;               // decompressed size
  std::string_view csp_sources;   // script-src additions for a page ("'sha256-…'"), else empty
};

struct EmbeddedTable {
  std::span<const EmbeddedFile> files;
  std::uint64_t seed;
  // slots[path_hash(seed, path) % slots.size()] is the index of the file, or -1.
  std::span<const std::int32_t> slots;
};

// FNV-1a over the path, started from the seed; shared by the generator and the lookup.
// The low bits of plain FNV-1a depend only on the low bits of the seed and the
// bytes, so two paths can share a small slot for every seed and the generator
// would search forever: a final mix spreads every bit into the low ones.
constexpr std::uint64_t path_hash(std::uint64_t seed, std::string_view path) {
  std::uint64_t h = 14695981039346656037ull ^ seed;
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// The generated table of this build.
const EmbeddedTable& embedded_table();

}  // namespace quendari::app
