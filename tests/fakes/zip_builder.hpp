#pragma once
// ZIP archives crafted byte by byte for tests: entries stored (method 0) with
// any name, flags, system and external attributes, and end records whose
// every field can be forged, including ZIP64 records and locators.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendari::fakes {

inline void le(std::string& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct ZipEntrySpec {
  std::string name{};
  std::string data{};
  std::uint8_t system = 3;          // high byte of "version made by": 0 DOS, 3 Unix
  std::uint32_t attributes = 0100644u << 16;
  std::uint16_t flags = 0;           // bit 0: encrypted, bit 11: UTF-8 name
  std::optional<std::uint32_t> crc = std::nullopt;  // forged CRC-32
  std::optional<std::uint32_t> declared_size = std::nullopt;  // forged uncompressed size in the directory
};

struct ZipEndSpec {
  std::string comment{};
  std::uint16_t disk = 0;
  std::uint16_t cd_disk = 0;
  std::optional<std::uint16_t> total_entries = std::nullopt;  // defaults to the real count (0xFFFF when ZIP64)
  std::optional<std::uint32_t> cd_size = std::nullopt;        // defaults to the real size
  // ZIP64 end record and locator before the end record.
  bool zip64 = false;
  std::optional<std::uint64_t> zip64_entries = std::nullopt;
  std::optional<std::uint64_t> zip64_cd_size = std::nullopt;
  std::optional<std::uint64_t> locator_offset = std::nullopt;
  std::uint32_t zip64_signature = 0x06064B50;
};

inline std::string build_zip(const std::vector<ZipEntrySpec>& entries, const ZipEndSpec& end = {}) {
  std::string out, cd;
  for (const auto& e : entries) {
    const std::uint64_t offset = out.size();
    const std::uint32_t crc =
        e.crc.value_or(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                        static_cast<uInt>(e.data.size()))));
    le(out, 0x04034B50, 4);
    le(out, 20, 2);
    le(out, e.flags, 2);
    le(out, 0, 2);       // stored
    le(out, 0, 2);       // time
    le(out, 0x0021, 2);  // 1980-01-01
    le(out, crc, 4);
    le(out, e.data.size(), 4);
    le(out, e.data.size(), 4);
    le(out, e.name.size(), 2);
    le(out, 0, 2);
    out += e.name;
    out += e.data;

    le(cd, 0x02014B50, 4);
    le(cd, (std::uint16_t{e.system} << 8) | 20, 2);
    le(cd, 20, 2);
    le(cd, e.flags, 2);
    le(cd, 0, 2);
    le(cd, 0, 2);
    le(cd, 0x0021, 2);
    le(cd, crc, 4);
    le(cd, e.data.size(), 4);
    le(cd, e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size())), 4);
    le(cd, e.name.size(), 2);
    le(cd, 0, 2);  // extra
    le(cd, 0, 2);  // comment
    le(cd, 0, 2);  // disk
    le(cd, 0, 2);  // internal attributes
    le(cd, e.attributes, 4);
    le(cd, offset, 4);
    cd += e.name;
  }
  const std::uint64_t cd_offset = out.size();
  out += cd;
  if (end.zip64) {
    const std::uint64_t record_offset = out.size();
    le(out, end.zip64_signature, 4);
    le(out, 44, 8);
    le(out, 45, 2);
    le(out, 45, 2);
    le(out, 0, 4);
    le(out, 0, 4);
    le(out, end.zip64_entries.value_or(entries.size()), 8);
    le(out, end.zip64_entries.value_or(entries.size()), 8);
    le(out, end.zip64_cd_size.value_or(cd.size()), 8);
    le(out, cd_offset, 8);
    le(out, 0x07064B50, 4);
    le(out, 0, 4);
    le(out, end.locator_offset.value_or(record_offset), 8);
    le(out, 1, 4);
  }
  const std::uint16_t count = end.total_entries.value_or(end.zip64 ? 0xFFFF : static_cast<std::uint16_t>(entries.size()));
  le(out, 0x06054B50, 4);
  le(out, end.disk, 2);
  le(out, end.cd_disk, 2);
  le(out, count, 2);
  le(out, count, 2);
  le(out, end.cd_size.value_or(static_cast<std::uint32_t>(cd.size())), 4);
  le(out, cd_offset, 4);
  le(out, end.comment.size(), 2);
  out += end.comment;
  return out;
}

// The raw 22 bytes of an end record (for planting one inside a comment).
inline std::string end_record(std::uint16_t disk, std::uint16_t entries, std::uint32_t cd_size, std::uint32_t cd_offset,
                              std::uint16_t comment_length) {
  std::string r;
  le(r, 0x06054B50, 4);
  le(r, disk, 2);
  le(r, 0, 2);
  le(r, entries, 2);
  le(r, entries, 2);
  le(r, cd_size, 4);
  le(r, cd_offset, 4);
  le(r, comment_length, 2);
  return r;
}

// Starting corpus of the archive fuzz target.
inline std::vector<std::string> zip_fuzz_seeds() {
  std::vector<std::string> seeds;
  seeds.push_back(build_zip({}));
  seeds.push_back(build_zip({{"level.dat", "abc"}, {"region/", ""}, {"region/r.0.0.mca", std::string(100, 'x')}}));
  seeds.push_back(build_zip({{"世界/level.dat", "x", 3, 0100644u << 16, 0x0800}}, {.comment = "comment"}));
  seeds.push_back(build_zip({{"link", "target", 3, 0120777u << 16}, {"dos", "d", 0, 0x01}, {"dir/", "", 0, 0x10}}));
  seeds.push_back(build_zip({{"a", "1"}, {"b", "2"}}, {.zip64 = true}));
  seeds.push_back(build_zip({{"secret", "x", 3, 0100644u << 16, 0x0001}}));
  seeds.push_back(build_zip({{"bad-crc", "hello", 3, 0100644u << 16, 0, 0x12345678u}}));
  return seeds;
}

}  // namespace quendari::fakes
