#pragma once
// Files of pseudo-random bytes for the download benchmarks' servers.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/file_digest.hpp"

namespace quendari::bench {

// xorshift64: fast, and the same files on every run for one seed.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Writes `bytes` pseudo-random bytes (folders made first) and answers the
// file's SHA-1.
inline std::string write_random(const std::filesystem::path& path, std::uint64_t bytes, Rng& rng) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(8192);
  while (bytes > 0) {
    for (auto& w : block) w = rng.next();
    const auto n = std::min<std::uint64_t>(bytes, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    bytes -= n;
  }
  out.close();
  return *net::sha1_file_hex(path);
}

}  // namespace quendari::bench
