/*
 * Converts the four video values between command JSON, the text of options.txt and the launcher's
 * own units. Reading the options is lenient: unreadable numbers fall back to defaults and others
 * are clamped. Decoding the command argument is strict about number types, but leaves range limits
 * to its caller. The remaining helpers spell numbers and option values for writing, the latter
 * depending on the game version.
 */
#include "content/video_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "content/option_files.hpp"
#include "content/version_names.hpp"
#include "state/command_rejections.hpp"

namespace quendari::content {

namespace {

using nlohmann::json;

// A decimal floating-point number; a leading "+" is allowed. NaN is taken as
// no number: it cannot be clamped to anything meaningful.
std::optional<double> parse_double(std::string_view text) {
  // std::from_chars does not accept a leading plus, so it is removed here. The second sign check
  // keeps "+-1" from being read as -1.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "90abc" is no number. Infinity does pass and ends at a
  // limit when clamped.
  if (ec != std::errc() || end != text.data() + text.size() || std::isnan(value)) return std::nullopt;
  return value;
}

std::uint32_t rounded_clamp(double value, double low, double high) {
  // Clamping comes before the cast because converting a negative or too large double to an
  // unsigned type is undefined. A value of 70.5 rounds to 71.
  return static_cast<std::uint32_t>(std::clamp(std::round(value), low, high));
}

Result<std::uint32_t> u32_field(const json& value) {
  if (!value.is_number_integer()) return fail(state::invalid_type_detail(value, "u32"));
  // Negative numbers are refused before the 64-bit unsigned read below, where -1 would turn into a
  // huge value.
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return fail(state::invalid_value_detail(value, "u32"));
  if (value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return fail(state::invalid_value_detail(value, "u32"));
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

}  // namespace

nlohmann::ordered_json video_to_value(const Video& video) {
  nlohmann::ordered_json value;
  value["fov"] = video.fov;
  value["render_distance"] = video.render_distance;
  value["simulation_distance"] = video.simulation_distance ? nlohmann::ordered_json(*video.simulation_distance) : nullptr;
  value["brightness"] = video.brightness;
  return value;
}

Result<Video> video_from_value(const json& value) {
  if (!value.is_object()) return fail(state::invalid_type_detail(value, "struct Video"));
  Video video;
  // The struct starts with 5, so it has to be cleared for a missing or null key to mean none.
  video.simulation_distance.reset();
  // Missing keys are reported before wrong types: {"fov":"x"} fails for render_distance, not for
  // fov.
  for (const char* key : {"fov", "render_distance", "brightness"}) {
    auto it = value.find(key);
    if (it == value.end()) return fail(std::string("missing field `") + key + "`");
  }
  // Unknown keys are skipped. A null is accepted only for simulation_distance; in a required field
  // it reaches u32_field and fails.
  for (const auto& [key, field] : value.items()) {
    std::uint32_t* target = key == "fov"               ? &video.fov
                            : key == "render_distance" ? &video.render_distance
                            : key == "brightness"      ? &video.brightness
                                                       : nullptr;
    if (target) {
      auto number = u32_field(field);
      if (!number) return fail(std::move(number.error()));
      *target = *number;
    } else if (key == "simulation_distance" && !field.is_null()) {
      auto number = u32_field(field);
      if (!number) return fail(std::move(number.error()));
      video.simulation_distance = *number;
    }
  }
  return video;
}

Video video_from_options_text(std::string_view text, bool simulation_supported) {
  Video video;
  const auto fov = parse_double(option_line_value(text, "fov").value_or(""));
  const double v = fov.value_or(0.0);
  // Stored values from -1 to 1 are a scale around 70, so 0.5 gives 40 * 0.5 + 70 = 90. Larger ones
  // are taken as degrees, so 95 stays 95. A missing value counts as 0 and gives 70.
  video.fov = rounded_clamp(std::fabs(v) <= 1.0 ? 40.0 * v + 70.0 : v, 30, 110);

  const auto render = parse_decimal_u32(option_line_value(text, "renderDistance").value_or(""));
  video.render_distance = render ? std::clamp<std::uint32_t>(*render, 2, 32) : 8;

  if (simulation_supported) {
    const auto simulation = parse_decimal_u32(option_line_value(text, "simulationDistance").value_or(""));
    video.simulation_distance = simulation ? std::clamp<std::uint32_t>(*simulation, 5, 32) : 5;
  } else {
    video.simulation_distance.reset();
  }

  const auto gamma = parse_double(option_line_value(text, "gamma").value_or(""));
  // A gamma of 0.335 becomes 33.5 and rounds to 34.
  video.brightness = gamma ? rounded_clamp(*gamma * 100.0, 0, 100) : 50;
  return video;
}

Result<Video> read_video_settings(const std::filesystem::path& game_dir, bool simulation_supported) {
  auto text = read_config_text(game_dir, "options.txt");
  if (!text) return fail(std::move(text.error()));
  return video_from_options_text(*text, simulation_supported);
}

std::string option_number_text(double value) {
  // Fixed notation without a precision is the shortest form that reads back
  // exactly, and never uses an exponent.
  char buffer[400];
  // The buffer has room for the longest fixed forms; the largest double alone takes 309 digits.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  std::string text(buffer, end);
  // Negative zero would otherwise be written with its sign.
  return text == "-0" ? "0" : text;
}

std::string video_option_value(std::string_view game_version, std::string_view value) {
  const auto minor = release_minor_version(game_version);
  if ((minor && *minor >= 19) || is_year_numbered_version(game_version) || is_snapshot_from_2022(game_version)) {
    // Dumping as JSON adds the quotes and escapes the text where needed.
    return json(std::string(value)).dump();
  }
  // Only "fast" is translated; for 1.7.10 a value such as "false" passes through unchanged.
  if (minor && *minor < 8 && value == "fast") return "true";
  return std::string(value);
}

}  // namespace quendari::content
