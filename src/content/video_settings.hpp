#pragma once
// The four video values the launcher shows and edits, how they are kept in the
// game's options.txt, and how option values are spelled per game version.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::content {

struct Video {
  std::uint32_t fov = 70;                                // degrees, 30 to 110
  std::uint32_t render_distance = 8;                     // chunks, 2 to 32
  std::optional<std::uint32_t> simulation_distance = 5;  // chunks, 5 to 32; none when the version lacks it
  std::uint32_t brightness = 50;                         // percent: gamma times 100
  bool operator==(const Video&) const = default;
};

// {fov, render_distance, simulation_distance, brightness} in that order.
nlohmann::ordered_json video_to_value(const Video& video);

// The `video` argument: fov, render_distance and brightness required as
// unsigned 32-bit numbers, simulation_distance missing, null or one. Errors
// are the decoder's detail texts.
Result<Video> video_from_value(const nlohmann::json& value);

// The four values from options.txt of the game folder, clamped to their ranges;
// a missing file or value gives the field's default.
Result<Video> read_video_settings(const std::filesystem::path& game_dir, bool simulation_supported);

// The same from text already read.
Video video_from_options_text(std::string_view text, bool simulation_supported);

// The shortest decimal text that reads back as the same double, never with an
// exponent; whole numbers without a decimal point.
std::string option_number_text(double value);

// renderClouds and similar values: quoted as JSON for 1.19 on (and 2022
// snapshots, year-numbered versions), "fast" as "true" before 1.8.
std::string video_option_value(std::string_view game_version, std::string_view value);

}  // namespace quendari::content
