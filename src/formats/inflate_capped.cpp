#include "formats/inflate_capped.hpp"

#include <libdeflate.h>

namespace quendari::formats {
namespace {

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One decompressor per thread: they are not shareable and cost a few KiB.
libdeflate_decompressor* thread_decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

}  // namespace

std::expected<Inflated, InflateError> inflate_capped(Packing packing, std::string_view packed, std::size_t cap) {
  auto* d = thread_decompressor();
  if (d == nullptr) return std::unexpected(InflateError::damaged);
  // Left uninitialised: only the pages the output really fills are touched.
  Inflated out{std::make_unique_for_overwrite<char[]>(cap), 0};
  std::size_t produced = 0;
  const auto result = packing == Packing::gzip
                          ? libdeflate_gzip_decompress(d, packed.data(), packed.size(), out.buffer.get(), cap, &produced)
                          : libdeflate_zlib_decompress(d, packed.data(), packed.size(), out.buffer.get(), cap, &produced);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return std::unexpected(InflateError::over_cap);
  if (result != LIBDEFLATE_SUCCESS) return std::unexpected(InflateError::damaged);
  out.size = produced;
  return out;
}

}  // namespace quendari::formats
