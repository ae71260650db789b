#pragma once
// Whole-buffer gzip and zlib decompression into a buffer of exactly the cap:
// a stream that would unpack to more stops there instead of running on.
#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>

namespace quendari::formats {

enum class Packing { gzip, zlib };

enum class InflateError { damaged, over_cap };

// The unpacked bytes; the buffer is `cap` long, `size` of it used.
struct Inflated {
  std::unique_ptr<char[]> buffer;
  std::size_t size = 0;
  std::string_view bytes() const { return {buffer.get(), size}; }
};

std::expected<Inflated, InflateError> inflate_capped(Packing packing, std::string_view packed, std::size_t cap);

}  // namespace quendari::formats
