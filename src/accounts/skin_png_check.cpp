#include "accounts/skin_png_check.hpp"

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace quendari::accounts {
namespace {

// libspng's allocator hooks carry no user pointer, so the budget of the
// decoder running on this thread is thread-local. Every block carries its size
// in front so that frees and reallocations give their bytes back.
struct Budget {
  std::size_t used = 0;
  std::size_t limit = 0;
};
thread_local Budget* current_budget = nullptr;
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_malloc(std::size_t size) {
  Budget* budget = current_budget;
  if (!budget || size > budget->limit - budget->used || size > SIZE_MAX - kHeader) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->used += size;
  return block + kHeader;
}

void counted_free(void* ptr) {
  if (!ptr) return;
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  if (current_budget) current_budget->used -= size;
  std::free(block);
}

void* counted_realloc(void* ptr, std::size_t size) {
  if (!ptr) return counted_malloc(size);
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t old_size = 0;
  std::memcpy(&old_size, block, sizeof old_size);
  void* fresh = counted_malloc(size);
  if (!fresh) return nullptr;
  std::memcpy(fresh, ptr, old_size < size ? old_size : size);
  counted_free(ptr);
  return fresh;
}

void* counted_calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* ptr = counted_malloc(count * size);
  if (ptr) std::memset(ptr, 0, count * size);
  return ptr;
}

// Installs a fresh budget for one decode on this thread.
class BudgetScope {
 public:
  explicit BudgetScope(std::size_t limit) : budget_{0, limit}, previous_(current_budget) { current_budget = &budget_; }
  ~BudgetScope() { current_budget = previous_; }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  Budget budget_;
  Budget* previous_;
};

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

// How the decoded pixels are asked for and what they are once decoded.
struct OutputPlan {
  int format = SPNG_FMT_RGBA8;
  int flags = 0;
  std::uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // Grey with 16 bits or an alpha channel: libspng has no 8-bit grey output
  // for these, so the native samples are narrowed here.
  bool narrow_grey = false;
};

OutputPlan plan_output(const spng_ihdr& ihdr, bool has_trns) {
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (ihdr.bit_depth == 16)
        return {SPNG_FMT_PNG, 0, has_trns ? std::uint8_t{SPNG_COLOR_TYPE_GRAYSCALE_ALPHA} : std::uint8_t{SPNG_COLOR_TYPE_GRAYSCALE}, true};
      if (has_trns) return {SPNG_FMT_GA8, SPNG_DECODE_TRNS, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, false};
      return {SPNG_FMT_G8, 0, SPNG_COLOR_TYPE_GRAYSCALE, false};
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return {SPNG_FMT_PNG, 0, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, ihdr.bit_depth == 16};
    case SPNG_COLOR_TYPE_TRUECOLOR:
    case SPNG_COLOR_TYPE_INDEXED:
      if (has_trns) return {SPNG_FMT_RGBA8, SPNG_DECODE_TRNS, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, false};
      return {SPNG_FMT_RGB8, 0, SPNG_COLOR_TYPE_TRUECOLOR, false};
    default:
      return {SPNG_FMT_RGBA8, 0, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, false};
  }
}

// 16-bit grey (host order, from SPNG_FMT_PNG) to 8 bits, the tRNS grey level
// becoming alpha 0; 16-bit grey-alpha to 8-bit grey-alpha.
std::vector<unsigned char> narrow_grey16(const std::vector<unsigned char>& decoded, const spng_ihdr& ihdr,
                                         const spng_trns* trns) {
  const std::size_t samples = decoded.size() / 2;
  std::vector<unsigned char> out;
  out.reserve(samples * (trns ? 2 : 1));
  for (std::size_t i = 0; i < samples; ++i) {
    std::uint16_t value = 0;
    std::memcpy(&value, decoded.data() + 2 * i, 2);
    out.push_back(static_cast<unsigned char>(value >> 8));
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && trns)
      out.push_back(value == trns->gray ? 0 : 255);
  }
  return out;
}

Result<std::string> encode_png(std::uint32_t width, std::uint32_t height, std::uint8_t color_type,
                               const std::vector<unsigned char>& pixels) {
  Ctx enc(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!enc) return fail(spng_strerror(SPNG_EMEM));
  spng_set_option(enc.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{width, height, 8, color_type, 0, 0, 0};
  if (int rc = spng_set_ihdr(enc.get(), &ihdr)) return fail(spng_strerror(rc));
  if (int rc = spng_encode_image(enc.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    return fail(spng_strerror(rc));
  std::size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(enc.get(), &length, &error);
  if (!buffer) return fail(spng_strerror(error ? error : SPNG_EINTERNAL));
  std::string png(static_cast<const char*>(buffer), length);
  std::free(buffer);  // the default allocator made it
  return png;
}

}  // namespace

Result<std::string> check_skin_png(std::string_view bytes) {
  if (bytes.size() > kMaxSkinBytes) return fail("皮肤不能超过 1 MB");

  BudgetScope budget(kSkinDecoderMemoryLimit);
  spng_alloc alloc{counted_malloc, counted_realloc, counted_calloc, counted_free};
  Ctx dec(spng_ctx_new2(&alloc, 0));
  if (!dec) return fail("请选择有效的 PNG 皮肤");
  // A single chunk or the kept ancillary chunks can never need more than the
  // whole budget; the image limit only keeps absurd headers from being sized.
  spng_set_chunk_limits(dec.get(), kSkinDecoderMemoryLimit, kSkinDecoderMemoryLimit);
  spng_set_image_limits(dec.get(), 1u << 16, 1u << 16);
  if (spng_set_png_buffer(dec.get(), bytes.data(), bytes.size()) != 0) return fail("请选择有效的 PNG 皮肤");

  spng_ihdr ihdr{};
  if (spng_get_ihdr(dec.get(), &ihdr) != 0) return fail("请选择有效的 PNG 皮肤");
  if (ihdr.width != 64 || (ihdr.height != 64 && ihdr.height != 32)) return fail("皮肤尺寸必须为 64×64 或 64×32 像素");

  // A broken chunk before the pixels shows up again when decoding, as broken
  // pixel data; here it only means "no transparency chunk".
  spng_trns trns{};
  const bool has_trns = spng_get_trns(dec.get(), &trns) == 0;
  const OutputPlan plan = plan_output(ihdr, has_trns);

  std::size_t size = 0;
  if (spng_decoded_image_size(dec.get(), plan.format, &size) != 0 || size == 0 || size > kSkinDecoderMemoryLimit)
    return fail("皮肤大小无效");
  std::vector<unsigned char> pixels(size, 0);
  if (spng_decode_image(dec.get(), pixels.data(), pixels.size(), plan.format, plan.flags) != 0)
    return fail("PNG 像素数据损坏");

  if (plan.narrow_grey) pixels = narrow_grey16(pixels, ihdr, has_trns ? &trns : nullptr);
  return encode_png(ihdr.width, ihdr.height, plan.color_type, pixels);
}

}  // namespace quendari::accounts
