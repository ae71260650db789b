#pragma once
// The export dialog's top-down map: the highest non-air block of every sampled
// column of a 128- or 256-block square, painted in its flat colour into a
// 128 x 128 PNG. At most two previews draw at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::worlds {

inline constexpr const char* kPreviewRangeInvalid = "地图预览范围无效。";
inline constexpr const char* kPreviewInterrupted = "存档地图预览中断";
inline constexpr std::int32_t kPreviewMaxCentre = 29'999'000;
inline constexpr int kPreviewSide = 128;

struct MapPreview {
  std::string png;  // 128 x 128, 8-bit RGB
  std::int32_t min_x = 0;
  std::int32_t min_z = 0;
  std::uint32_t span = 0;
  std::uint32_t known_chunks = 0;
  std::optional<std::int32_t> highest_y;
  std::vector<std::uint8_t> rgb;  // the pixels the PNG holds, row-major along z
};

// Draws the square of `span` (128 or 256) blocks centred on (centre_x,
// centre_z) from the dimension folder's region files.
Result<MapPreview> draw_map_preview(const std::filesystem::path& dimension_dir, std::int32_t centre_x,
                                    std::int32_t centre_z, std::uint32_t span);

// `world_export_preview`: {id, name, dimensionId, centerX, centerZ, span}.
Result<nlohmann::ordered_json> world_export_preview(state::AppContext& ctx, const nlohmann::json& args);

#ifdef QUENDARI_TEST_HOOKS
// Runs at the start of every drawing (on its worker), so tests can hold
// previews inside the limiter. Empty function: no hook.
void set_preview_draw_hook(std::function<void()> hook);
#endif

}  // namespace quendari::worlds
