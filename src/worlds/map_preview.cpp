/*
 * Answers a preview request: it checks the range, finds the save and dimension folder, draws on a
 * blocking worker while holding a permit, and returns the PNG as a data URL with its figures.
 * draw_map_preview walks the chunks that touch the square, decodes one section at a time into a
 * reused buffer and lets Picture merge it. Picture keeps a height per pixel, so sections may
 * arrive in any order. A chunk that can't be read or decoded fails the whole preview, while an
 * absent one leaves the checkerboard showing.
 */
#include "worlds/map_preview.hpp"

#include <spng.h>

#include <array>
#include <limits>
#include <unordered_map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "formats/region_chunk.hpp"
#include "platform/runtime/runtime.hpp"
#include "worlds/block_colors.hpp"
#include "worlds/blocking_work.hpp"
#include "worlds/chunk_section.hpp"
#include "worlds/export_selection.hpp"
#include "worlds/management_args.hpp"
#include "worlds/save_folder.hpp"

namespace quendari::worlds {
namespace {

// Lower than any real height, so the first non-air block of a column wins the comparison in
// apply(). It also marks pixels to skip when the highest block is sought.
constexpr std::int32_t kNothingDrawn = std::numeric_limits<std::int32_t>::min();

#ifdef QUENDARI_TEST_HOOKS
std::mutex hook_mutex;
std::function<void()> draw_hook;
void run_draw_hook() {
  std::function<void()> hook;
  {
    // The hook is copied under the lock and called outside it, so a hook that blocks doesn't keep
    // others from hook_mutex.
    std::lock_guard lock(hook_mutex);
    hook = draw_hook;
  }
  if (hook) hook();
}
#else
void run_draw_hook() {}
#endif

runtime::FifoSemaphore& preview_limiter() {
  static runtime::FifoSemaphore limiter(2);
  return limiter;
}

struct Picture {
  std::int32_t min_x;
  std::int32_t min_z;
  std::int32_t span;
  std::int32_t step;
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kPreviewSide * kPreviewSide * 3);
  std::vector<std::int32_t> heights = std::vector<std::int32_t>(kPreviewSide * kPreviewSide, kNothingDrawn);

  // The span must be a multiple of kPreviewSide: 128 gives step 1 and 256 gives step 2. A smaller
  // span would give step 0, by which pixel_of can't divide.
  Picture(std::int32_t x, std::int32_t z, std::int32_t s) : min_x(x), min_z(z), span(s), step(s / kPreviewSide) {
    for (int r = 0; r < kPreviewSide; ++r) {
      for (int c = 0; c < kPreviewSide; ++c) {
        // Squares of 8 x 8 pixels alternate: column 8, row 0 gives 1 + 0, which is odd, so 224.
        const std::uint8_t grey = ((c / 8 + r / 8) % 2 == 0) ? 213 : 224;
        std::fill_n(&rgb[static_cast<std::size_t>((r * kPreviewSide + c) * 3)], 3, grey);
      }
    }
  }

  void apply(const DecodedSection& section, std::int32_t chunk_x, std::int32_t chunk_z) {
    // Which local columns of this chunk the picture samples, and their pixels.
    std::array<int, 16> columns;
    std::array<int, 16> rows;
    bool any = false;
    for (int i = 0; i < 16; ++i) {
      // With min_x -128 and step 2, chunk -8 starts at offset 0 and its columns map to 0, -1, 1,
      // -1, 2 and so on. The product is taken in 64 bits so it can't overflow.
      columns[static_cast<std::size_t>(i)] = pixel_of(std::int64_t{chunk_x} * 16 + i - min_x);
      rows[static_cast<std::size_t>(i)] = pixel_of(std::int64_t{chunk_z} * 16 + i - min_z);
      any = any || columns[static_cast<std::size_t>(i)] >= 0;
    }
    // A chunk can touch the square without being sampled: for centre 1 and span 256, min_x is -127
    // and the last block, x=128, has the odd offset 255. Returning here saves the palette lookups.
    if (!any) return;
    const Entry* entries = palette_entries(section);
    const std::int64_t base_y = std::int64_t{section.y} * 16;
    for (int z = 0; z < 16; ++z) {
      const int row = rows[static_cast<std::size_t>(z)];
      if (row < 0) continue;
      for (int x = 0; x < 16; ++x) {
        const int column = columns[static_cast<std::size_t>(x)];
        if (column < 0) continue;
        const auto pixel = static_cast<std::size_t>(row * kPreviewSide + column);
        // From the top down, the first non-air block is this section's highest.
        for (int y = 15; y >= 0; --y) {
          const auto height = static_cast<std::int32_t>(base_y + y);
          // Everything further down is lower still and would be hidden by what an earlier section
          // drew, so the scan of this column can stop.
          if (height <= heights[pixel]) break;
          // Indices run along x first, then z, then y: x=5, y=2, z=3 is 2 * 256 + 3 * 16 + 5 =
          // 565.
          const Entry& entry = entries[section.indices[static_cast<std::size_t>(y * 256 + z * 16 + x)]];
          if (entry.air) continue;
          heights[pixel] = height;
          // Red sits in the lowest byte of a colour, then green, then blue.
          rgb[pixel * 3] = static_cast<std::uint8_t>(entry.colour & 0xFF);
          rgb[pixel * 3 + 1] = static_cast<std::uint8_t>((entry.colour >> 8) & 0xFF);
          rgb[pixel * 3 + 2] = static_cast<std::uint8_t>((entry.colour >> 16) & 0xFF);
          break;
        }
      }
    }
  }

 private:
  struct Entry {
    std::uint32_t colour = 0;
    bool air = false;
  };

  // The pixel index along one axis of a block offset from the corner, or -1
  // when the offset lies outside the square or between samples.
  int pixel_of(std::int64_t offset) const {
    // With step 2, offset 6 is pixel 3 and offset 7 is no pixel.
    if (offset < 0 || offset >= span || offset % step != 0) return -1;
    return static_cast<int>(offset / step);
  }

  // Colour and air test per palette text, computed once per drawing: unknown
  // names cost a digest each.
  const Entry* palette_entries(const DecodedSection& section) {
    // The buffer is refilled by each call, so the returned pointer holds only until the next
    // section. Its order follows this section's palette, which lets apply() use the section's
    // indices directly.
    section_entries_.resize(section.palette.size());
    for (std::size_t i = 0; i < section.palette.size(); ++i) {
      auto [it, added] = known_.try_emplace(section.palette[i]);
      if (added) it->second = Entry{block_map_color(it->first), is_air_block(it->first)};
      section_entries_[i] = it->second;
    }
    return section_entries_.data();
  }

  std::unordered_map<std::string, Entry> known_;
  std::vector<Entry> section_entries_;
};

Result<std::string> encode_png(const std::vector<std::uint8_t>& rgb) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return fail(kPreviewInterrupted);
  // Collects the PNG in memory, where spng_get_png_buffer can fetch it; the option has to be set
  // before encoding starts.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = kPreviewSide;
  header.height = kPreviewSide;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx.get(), &header);
  // SPNG_FMT_PNG takes the pixels as the header describes them, so rgb must hold exactly 128 * 128
  // * 3 = 49152 bytes.
  int rc = spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc != 0) return fail(spng_strerror(rc));
  std::size_t size = 0;
  // The buffer passes to the caller here, hence the copy into a string and the free that follows.
  void* data = spng_get_png_buffer(ctx.get(), &size, &rc);
  if (!data) return fail(spng_strerror(rc));
  std::string png(static_cast<const char*>(data), size);
  std::free(data);
  return png;
}

}  // namespace

#ifdef QUENDARI_TEST_HOOKS
void set_preview_draw_hook(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex);
  draw_hook = std::move(hook);
}
#endif

Result<MapPreview> draw_map_preview(const std::filesystem::path& dimension_dir, std::int32_t centre_x,
                                    std::int32_t centre_z, std::uint32_t span) {
  const auto half = static_cast<std::int32_t>(span / 2);
  // The centre is the first block of the upper half: centre 0 with span 128 covers -64 to 63.
  Picture picture(centre_x - half, centre_z - half, static_cast<std::int32_t>(span));
  // Floor division matters below zero: plain division would put block -1 into chunk 0. Blocks -64
  // to 63 give chunks -4 to 3.
  const std::int32_t first_x = formats::floor_div(picture.min_x, 16);
  const std::int32_t last_x = formats::floor_div(picture.min_x + picture.span - 1, 16);
  const std::int32_t first_z = formats::floor_div(picture.min_z, 16);
  const std::int32_t last_z = formats::floor_div(picture.min_z + picture.span - 1, 16);
  MapPreview preview;
  SectionDecoder decoder;
  DecodedSection section;
  const runtime::CancelFlag never_cancelled;  // a preview cannot be cancelled
  for (std::int32_t cz = first_z; cz <= last_z; ++cz) {
    for (std::int32_t cx = first_x; cx <= last_x; ++cx) {
      auto chunk = formats::read_region_chunk(dimension_dir, cx, cz);
      if (!chunk) return fail(std::move(chunk.error()));
      if (!*chunk) continue;
      // Counts each chunk found, even one that has no sections or adds no pixel.
      ++preview.known_chunks;
      const auto& root = **chunk;
      const auto version = chunk_data_version(root);
      const auto* sections = chunk_sections(chunk_block_data(root));
      if (!sections) continue;
      for (const auto& item : sections->items) {
        auto decoded = decoder.decode(item, version, never_cancelled, section);
        if (!decoded) return fail(std::move(decoded.error()));
        // `section` is overwritten for each item, so it is merged before the next decode, and only
        // when this one produced something.
        if (*decoded) picture.apply(section, cx, cz);
      }
    }
  }
  auto png = encode_png(picture.rgb);
  if (!png) return fail(std::move(png.error()));
  preview.png = std::move(*png);
  preview.min_x = picture.min_x;
  preview.min_z = picture.min_z;
  preview.span = span;
  for (const auto h : picture.heights) {
    // With nothing drawn highest_y stays empty, which the command answers as null.
    if (h != kNothingDrawn && (!preview.highest_y || h > *preview.highest_y)) preview.highest_y = h;
  }
  preview.rgb = std::move(picture.rgb);
  return preview;
}

Result<nlohmann::ordered_json> world_export_preview(state::AppContext& ctx, const nlohmann::json& args) {
  const auto centre_x = args.at("centerX").get<std::int32_t>();
  const auto centre_z = args.at("centerZ").get<std::int32_t>();
  const auto span = args.at("span").get<std::uint32_t>();
  // Checked before any folder is touched. The bounds also keep the 32-bit corner arithmetic of the
  // drawing from overflowing, and the two spans are the ones Picture can divide evenly.
  if ((span != 128 && span != 256) || centre_x < -kPreviewMaxCentre || centre_x > kPreviewMaxCentre ||
      centre_z < -kPreviewMaxCentre || centre_z > kPreviewMaxCentre) {
    return fail(kPreviewRangeInvalid);
  }
  auto loaded = loaded_state(ctx);
  if (!loaded) return fail(std::move(loaded.error()));
  auto save = resolve_save_folder(**loaded, text_argument(args, "id"), text_argument(args, "name"));
  if (!save) return fail(std::move(save.error()));
  auto dimension = export_dimension_folder(*save, text_argument(args, "dimensionId"));
  if (!dimension) return fail(std::move(dimension.error()));

  // Taken after the cheap checks, so a request that is bound to fail never waits for a permit.
  auto permit = preview_limiter().acquire();
  auto drawn = run_blocking<MapPreview>(
      [dir = *dimension, centre_x, centre_z, span] {
        run_draw_hook();
        return draw_map_preview(dir, centre_x, centre_z, span);
      },
      kPreviewInterrupted);
  // Released as soon as the drawing ends, so encoding the answer doesn't hold up the next preview.
  permit.release();
  if (!drawn) return fail(std::move(drawn.error()));
  // Members sorted by name, as answers built at run time are.
  nlohmann::json answer;
  answer["image"] = "data:image/png;base64," + base64_encode(drawn->png);
  answer["min_x"] = drawn->min_x;
  answer["min_z"] = drawn->min_z;
  answer["span"] = drawn->span;
  answer["known_chunks"] = drawn->known_chunks;
  answer["highest_y"] = drawn->highest_y ? nlohmann::json(*drawn->highest_y) : nlohmann::json(nullptr);
  return nlohmann::ordered_json(answer);
}

}  // namespace quendari::worlds
