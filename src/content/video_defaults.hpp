#pragma once
// The launcher's light video defaults and the record of the frame-rate cap it
// wrote itself, so that every launch keeps maxFps in step with the display
// while the user has not taken it over, and adds other defaults only where a
// key is missing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "content/option_files.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

// The last maxFps the launcher wrote, or none once the user changed it.
struct DefaultVideoOwnership {
  std::optional<std::uint32_t> fps;
  bool operator==(const DefaultVideoOwnership&) const = default;
};

inline constexpr std::uint64_t kOwnershipMaxBytes = 256;

// maxFps (the rate clamped to 10..1000), fancyGraphics, particles,
// renderClouds, enableVsync, then what the version knows: graphicsMode,
// graphicsPreset, simulationDistance, clouds.
OptionEntries light_video_entries(std::string_view game_version, std::uint32_t frame_rate);

// The monitor's rate when it reports one from 10 to 1000 Hz, else 60.
std::uint32_t display_refresh_rate();

// "video-defaults/<id>.json" inside the data folder.
Result<std::filesystem::path> video_defaults_path(const std::filesystem::path& data_dir, std::string_view instance_id);

// Writes {"fps":N} or {"fps":null}. Failures are ignored: the record only
// decides who owns maxFps, it never stops a save or a launch.
void save_video_ownership(const std::filesystem::path& data_dir, std::string_view instance_id,
                          std::optional<std::uint32_t> fps);

Result<DefaultVideoOwnership> default_video_fps(std::string_view bytes);

// Writes the due defaults into options.txt (`options_text` is the file as the
// launch read it) and updates the record. Only a failed rewrite is an error.
Status apply_launch_video_defaults(state::AppState& state, const state::Instance& instance,
                                   std::string_view options_text, std::string_view game_version,
                                   std::uint32_t refresh_rate);

}  // namespace quendari::content
