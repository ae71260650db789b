/*
 * Builds PNG bytes in memory from a PngSpec and takes such bytes apart again, so a test can
 * compare what went in with what came out. make_png takes the spec by value because it fills in
 * pattern rows when none were given. decode_png reads with the same raw format that make_png
 * writes, so pixels are compared as stored, without colour conversion. It gives nullopt when the
 * header, the size or the pixels cannot be read.
 */
#pragma once
// PNG images made by the tests with libspng, in every colour form a skin file
// may arrive in.
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quendari::accounts::testing {

struct PngSpec {
  std::uint32_t width = 64;
  std::uint32_t height = 64;
  std::uint8_t bit_depth = 8;
  std::uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  std::vector<unsigned char> rows{};          // packed rows, 16-bit samples big-endian; empty: a pattern
  std::vector<spng_plte_entry> palette{};     // indexed images
  std::optional<spng_trns> transparency{};
  std::vector<std::pair<std::string, std::string>> texts{};  // tEXt keyword, text
};

inline std::size_t channels_of(std::uint8_t color_type) {
  switch (color_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    // Grayscale and indexed images store one sample per pixel.
    default: return 1;
  }
}

inline std::size_t row_bytes(const PngSpec& spec) {
  // Adding 7 rounds up to whole bytes: a 1-bit grayscale row 10 pixels wide has 10 bits, and (10 +
  // 7) / 8 gives 2 bytes.
  return (spec.width * channels_of(spec.color_type) * spec.bit_depth + 7) / 8;
}

// A pattern that differs from row to row, so decoded images can be compared.
inline std::vector<unsigned char> pattern_rows(const PngSpec& spec) {
  std::vector<unsigned char> rows(row_bytes(spec) * spec.height);
  // The i / 13 term keeps rows apart. i * 7 alone repeats every 256 bytes, exactly one row of a
  // 64-pixel RGBA image; with it, row 0 starts with 0 and row 1 (i = 256) with 19.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<unsigned char>((i * 7 + i / 13) & 0xFF);
  // At 8 bits each byte is one palette index, so the remainder keeps it inside the palette: with 3
  // entries, 7 becomes 1. At smaller depths a byte packs several indices, and the pattern stays as
  // it is.
  if (spec.color_type == SPNG_COLOR_TYPE_INDEXED && !spec.palette.empty() && spec.bit_depth == 8)
    for (auto& b : rows) b = static_cast<unsigned char>(b % spec.palette.size());
  return rows;
}

inline std::string make_png(PngSpec spec) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> enc(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_set_option(enc.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{spec.width, spec.height, spec.bit_depth, spec.color_type, 0, 0, 0};
  spng_set_ihdr(enc.get(), &ihdr);
  if (!spec.palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(spec.palette.size());
    // The entries array of spng_plte has room for 256 colours, so a palette must not be longer
    // than that.
    for (std::size_t i = 0; i < spec.palette.size(); ++i) plte.entries[i] = spec.palette[i];
    spng_set_plte(enc.get(), &plte);
  }
  if (spec.transparency) spng_set_trns(enc.get(), &*spec.transparency);
  std::vector<spng_text> texts;
  for (auto& [keyword, text] : spec.texts) {
    spng_text t{};
    std::snprintf(t.keyword, sizeof t.keyword, "%s", keyword.c_str());
    t.type = SPNG_TEXT;
    t.length = text.size();
    // This points into spec.texts rather than copying; spec lives until the function returns, so
    // the pointer holds through the encode.
    t.text = text.data();
    texts.push_back(t);
  }
  if (!texts.empty()) spng_set_text(enc.get(), texts.data(), static_cast<std::uint32_t>(texts.size()));
  if (spec.rows.empty()) spec.rows = pattern_rows(spec);
  spng_encode_image(enc.get(), spec.rows.data(), spec.rows.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE);
  std::size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(enc.get(), &length, &error);
  std::string png(static_cast<const char*>(buffer), length);
  // libspng hands the finished buffer over to the caller, so it is freed here once its bytes are
  // copied into the string.
  std::free(buffer);
  return png;
}

// A plain 64×64 RGBA skin.
inline std::string skin_png(std::uint32_t height = 64) { return make_png({.height = height}); }

// What check_skin_png's output holds: header and decoded 8-bit pixels.
struct DecodedPng {
  spng_ihdr ihdr{};
  std::vector<unsigned char> raw;  // rows as stored (SPNG_FMT_RAW)
  bool has_text = false;
};

inline std::optional<DecodedPng> decode_png(const std::string& png) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> dec(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(dec.get(), png.data(), png.size());
  DecodedPng out;
  if (spng_get_ihdr(dec.get(), &out.ihdr) != 0) return std::nullopt;
  std::size_t size = 0;
  if (spng_decoded_image_size(dec.get(), SPNG_FMT_RAW, &size) != 0) return std::nullopt;
  out.raw.resize(size);
  if (spng_decode_image(dec.get(), out.raw.data(), size, SPNG_FMT_RAW, 0) != 0) return std::nullopt;
  std::uint32_t n = 0;
  // With a null destination libspng reports just the number of text chunks. An image without text
  // gives an error code, which counts as no text here.
  out.has_text = spng_get_text(dec.get(), nullptr, &n) == 0 && n > 0;
  return out;
}

}  // namespace quendari::accounts::testing
