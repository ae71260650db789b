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
constexpr std::uint64_t path_hash(std::uint64_t seed, std::string_view path) {
  std::uint64_t h = 14695981039346656037ull ^ seed;
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The generated table of this build.
const EmbeddedTable& embedded_table();

}  // namespace quendari::app
