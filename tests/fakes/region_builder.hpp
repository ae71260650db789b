#pragma once
// Region files for tests: chunks placed sector by sector with any compression
// byte, location entry or length, including the damaged ones the game never
// writes. Compression through zlib, independent of the reader's libdeflate.
#include <zlib.h>

#include "tests/fakes/files.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quendari::fakes {

// gzip (windowBits 31) or zlib (15) at level 6.
inline std::string deflate_bytes(std::string_view data, bool gzip) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}
inline std::string gzip_bytes(std::string_view data) { return deflate_bytes(data, true); }
inline std::string zlib_bytes(std::string_view data) { return deflate_bytes(data, false); }

class RegionBytes {
 public:
  static constexpr std::size_t kSector = 4096;
  RegionBytes() : bytes_(2 * kSector, '\0') {}

  // Appends a chunk's data (length field, compression byte, payload) at the
  // next free sector and points entry `index` at it.
  RegionBytes& chunk(std::size_t index, std::uint8_t packing, std::string_view payload, std::uint32_t timestamp = 0) {
    const std::size_t sector = bytes_.size() / kSector;
    std::string data;
    be32(data, static_cast<std::uint32_t>(payload.size() + 1));
    data.push_back(static_cast<char>(packing));
    data.append(payload);
    const std::size_t sectors = (data.size() + kSector - 1) / kSector;
    data.resize(sectors * kSector, '\0');
    bytes_ += data;
    location(index, static_cast<std::uint32_t>(sector), static_cast<std::uint8_t>(sectors));
    return stamp(index, timestamp);
  }
  // Writes a raw location entry.
  RegionBytes& location(std::size_t index, std::uint32_t sector, std::uint8_t count) {
    std::string e;
    be32(e, (sector << 8) | count);
    bytes_.replace(4 * index, 4, e);
    return *this;
  }
  RegionBytes& stamp(std::size_t index, std::uint32_t timestamp) {
    std::string e;
    be32(e, timestamp);
    bytes_.replace(kSector + 4 * index, 4, e);
    return *this;
  }
  // Appends raw sectors (for forged lengths).
  RegionBytes& raw_sector(std::string_view head) {
    std::string s(head);
    s.resize(kSector, '\0');
    bytes_ += s;
    return *this;
  }
  std::string& str() { return bytes_; }

  void write(const std::filesystem::path& path) const {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  }

  static void be32(std::string& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }

 private:
  std::string bytes_;
};

}  // namespace quendari::fakes
