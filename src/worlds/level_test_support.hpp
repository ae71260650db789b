/*
 * Builds small NBT trees for tests, writes them as packed level.dat files and unpacks gzip bytes
 * again. write_level packs with the production pack_level_dat but stores the bytes with the plain
 * test writer. Failures in packing and unpacking throw, which ends the test at the broken fixture.
 */
#pragma once
// level.dat documents for the listing and rule tests, built as trees.
#include <filesystem>
#include <string>
#include <vector>

#include "formats/inflate_capped.hpp"
#include "formats/nbt_value.hpp"
#include "tests/fakes/region_builder.hpp"
#include "worlds/level_dat_write.hpp"

namespace quendari::worlds::testing {

using formats::NbtCompound;
using formats::NbtEntry;
using formats::NbtValue;

// The casts fix the integer width that NbtValue receives; a value outside it wraps, so
// byte_value(200) holds -56.
inline NbtValue byte_value(int v) { return NbtValue(static_cast<std::int8_t>(v)); }
inline NbtValue short_value(int v) { return NbtValue(static_cast<std::int16_t>(v)); }
inline NbtValue int_value(std::int32_t v) { return NbtValue(v); }
inline NbtValue long_value(std::int64_t v) { return NbtValue(v); }
inline NbtValue text_value(std::string v) { return NbtValue(std::move(v)); }

// A document whose root holds `data` under "Data".
inline formats::NbtRoot level_document(std::vector<NbtEntry> data, std::string root_name = "") {
  return formats::NbtRoot{std::move(root_name),
                          NbtValue(NbtCompound{{NbtEntry{"Data", NbtValue(NbtCompound{std::move(data)})}}})};
}

inline void write_level(const std::filesystem::path& file, const formats::NbtRoot& root) {
  std::filesystem::create_directories(file.parent_path());
  auto packed = pack_level_dat(root);
  if (!packed) throw std::runtime_error(packed.error());
  fakes::write_file(file, *packed);
}

inline std::string gunzip(std::string_view packed) {
  // The output is capped at 64 << 20 = 67,108,864 bytes.
  auto inflated = formats::inflate_capped(formats::Packing::gzip, packed, 64 << 20);
  if (!inflated) throw std::runtime_error("not gzip");
  return std::string(inflated->bytes());
}

// A PNG-signed file of exactly `size` bytes.
inline std::string png_of_size(std::size_t size) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  // Pads with 'p' past the 8 signature bytes; a size below 8 cuts the signature itself.
  bytes.resize(size, 'p');
  return bytes;
}

}  // namespace quendari::worlds::testing
