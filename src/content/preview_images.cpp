/*
 * Decodes PNG bytes to 8-bit RGBA, shrinks RGBA pixels to at most 64 on the longer side and
 * encodes RGBA as PNG. The result of each step can be fed to the next. Decoding uses an allocator
 * that charges libspng's memory to per-thread counters, which are reset before each decoding
 * context is created; encoding uses the library's default allocator. Decoding and encoding report
 * failure as a message, while shrinking has no failure result.
 */
#include "content/preview_images.hpp"

#include <spng.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace quendari::content {

namespace {

constexpr std::string_view kPreviewPngSignature = "\x89PNG\r\n\x1a\n";
constexpr const char* kPixelCountInvalid = "预览图片像素数量无效。";

// The decoder allocates through these, each block carrying its size ahead of
// it, so everything one decode holds is counted against the caller's budget.
// The budget is per thread: one decode runs on one thread from start to end.
thread_local std::uint64_t budget_used = 0;
thread_local std::uint64_t budget_limit = 0;
// One full alignment unit, so the address after the header is aligned as strictly as the block
// from malloc.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_malloc(std::size_t size) {
  // Used bytes never exceed the limit, so the subtraction cannot wrap, whereas adding size to the
  // used bytes could. Headers are not charged.
  if (size > budget_limit - budget_used) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget_used += size;
  return block + kHeader;
}

void counted_free(void* pointer) {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  budget_used -= size;
  std::free(block);
}

void* counted_realloc(void* pointer, std::size_t size) {
  if (!pointer) return counted_malloc(size);
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t old_size = 0;
  std::memcpy(&old_size, block, sizeof old_size);
  // Only growth is charged: going from 100 to 160 bytes needs 60 free. On refusal the old block
  // stays valid and counted, as callers of realloc expect.
  if (size > old_size && size - old_size > budget_limit - budget_used) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  budget_used = budget_used - old_size + size;
  return grown + kHeader;
}

void* counted_calloc(std::size_t count, std::size_t size) {
  // A wrapped product would allocate too little for the count requested.
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  void* pointer = counted_malloc(count * size);
  if (pointer) std::memset(pointer, 0, count * size);
  return pointer;
}

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

}  // namespace

Result<PreviewImage> validate_preview_png(std::string_view bytes, std::uint32_t max_side, std::uint64_t max_pixels) {
  if (bytes.size() < 8 || bytes.size() > kPreviewMaxBytes || !bytes.starts_with(kPreviewPngSignature)) {
    return fail("预览图片不是有效的 PNG，或文件过大。");
  }
  // The previous decode's context is destroyed when its call returns, so none of its blocks is
  // freed against these fresh counters.
  budget_used = 0;
  // Eight bytes per allowed pixel, capped where the product would overflow: 1'048'576 pixels allow
  // 8'388'608 bytes. The RGBA output is a vector and is not charged.
  budget_limit = max_pixels > std::numeric_limits<std::uint64_t>::max() / 8 ? std::numeric_limits<std::uint64_t>::max()
                                                                            : max_pixels * 8;
  spng_alloc alloc{counted_malloc, counted_realloc, counted_calloc, counted_free};
  Context ctx(spng_ctx_new2(&alloc, 0));
  spng_ihdr ihdr{};
  if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0 ||
      spng_get_ihdr(ctx.get(), &ihdr) != 0) {
    return fail("预览图片损坏");
  }
  // Widened before multiplying, since two 32-bit sides can exceed 32 bits. The header alone
  // supplies them, so limits are checked before pixel memory is allocated.
  const std::uint64_t pixels = std::uint64_t{ihdr.width} * ihdr.height;
  if (ihdr.width < 1 || ihdr.height < 1 || ihdr.width > max_side || ihdr.height > max_side || pixels > max_pixels) {
    return fail("预览图片尺寸超过限制。");
  }
  // Every form (1- to 16-bit, grey, palette, transparency chunk) is delivered
  // as 8-bit RGBA: 16-bit samples keep their high byte, palettes and
  // transparency chunks become the alpha channel, grey is spread to RGB.
  std::size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0 || size > max_pixels * 4) {
    return fail("预览图片解码大小超过限制");
  }
  PreviewImage image{ihdr.width, ihdr.height, std::vector<std::uint8_t>(size, 0)};
  if (spng_decode_image(ctx.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return fail("预览图片解码失败");
  }
  if (size != pixels * 4) return fail(kPixelCountInvalid);
  return image;
}

PreviewImage shrink_preview_image(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  // The cap of 1 keeps small images at their own size. A 200 × 100 image gets 0.32 and becomes 64
  // × 32.
  const double scale = std::min(64.0 / std::max(width, height), 1.0);
  auto side = [&](std::uint32_t length) {
    double scaled = std::round(length * scale);
    // A very thin image would round to nothing: 1024 × 1 scales its height to 0.0625, rounds to 0
    // and is raised to 1.
    return static_cast<std::uint32_t>(std::clamp(scaled, 1.0, 4294967295.0));
  };
  PreviewImage out{side(width), side(height), {}};
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint64_t y = 0; y < out.height; ++y) {
    // Picks one source pixel by rounding down, without blending. As y is below out.height, the
    // result stays below height: for 100 rows shrunk to 32, row 31 reads row 96.
    const std::uint64_t source_y = y * height / out.height;
    for (std::uint64_t x = 0; x < out.width; ++x) {
      const std::uint64_t source_x = x * width / out.width;
      const std::size_t from = static_cast<std::size_t>((source_y * width + source_x) * 4);
      const std::size_t to = static_cast<std::size_t>((y * out.width + x) * 4);
      // If the buffer is shorter than the sides imply, the pixel stays zero, which is fully
      // transparent.
      if (from + 4 <= rgba.size()) std::memcpy(out.rgba.data() + to, rgba.data() + from, 4);
    }
  }
  return out;
}

Result<std::string> encode_preview_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  // The encoder reads the buffer by these sides, so its length must match them exactly.
  if (rgba.size() != std::uint64_t{width} * height * 4) return fail(kPixelCountInvalid);
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return fail(spng_strerror(SPNG_EMEM));
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // Output must be directed to memory before encoding begins. The first error is kept and skips
  // the calls after it.
  int error = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (!error) error = spng_set_ihdr(ctx.get(), &ihdr);
  if (!error) error = spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (error) return fail(spng_strerror(error));
  std::size_t length = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  if (!buffer) return fail(spng_strerror(error ? error : SPNG_EMEM));
  std::string png(static_cast<const char*>(buffer), length);
  // This context was made with the default allocator, so its buffer goes to std::free;
  // counted_free would look for a size header that is not there.
  std::free(buffer);
  return png;
}

}  // namespace quendari::content
