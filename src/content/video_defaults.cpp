/*
 * Builds the light set of video options for a game version and works out at launch which of them
 * still have to go into options.txt. Ownership of maxFps comes from comparing the number in the
 * file with the one in a small JSON record kept per instance. The launch step first reads that
 * record, then filters the entries, rewrites options.txt and updates the record last. Problems
 * with the record are swallowed, while a failed rewrite of options.txt is returned to the caller.
 */
#include "content/video_defaults.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "content/bounded_file.hpp"
#include "content/version_names.hpp"
#include "content/video_settings.hpp"
#include "platform/system_facts.hpp"
#include "state/file_safety.hpp"

namespace quendari::content {

namespace {

// These keys are handled as one group at launch: if one is present, none of the others is added.
bool is_graphics_key(std::string_view key) {
  return key == "fancyGraphics" || key == "graphicsMode" || key == "graphicsPreset";
}

// A bad path, a failed read, broken JSON and a null fps all end as "no recorded value", so maxFps
// then counts as the user's if the line exists.
std::optional<std::uint32_t> recorded_fps(const state::AppState& state, std::string_view instance_id) {
  auto path = video_defaults_path(state.data_dir, instance_id);
  if (!path) return std::nullopt;
  auto bytes = read_file_below(*path, kOwnershipMaxBytes + 1);
  if (!bytes) return std::nullopt;
  auto record = default_video_fps(*bytes);
  return record ? record->fps : std::nullopt;
}

}  // namespace

OptionEntries light_video_entries(std::string_view game_version, std::uint32_t frame_rate) {
  // The order here is the order in which new lines reach options.txt, so changing it changes the
  // written file.
  OptionEntries entries = {
      {"maxFps", std::to_string(std::clamp<std::uint32_t>(frame_rate, 10, 1000))},
      {"fancyGraphics", "false"},
      {"particles", "1"},
      {"renderClouds", video_option_value(game_version, "fast")},
      {"enableVsync", "false"},
  };
  const auto minor = release_minor_version(game_version);
  // Year-numbered versions such as 26.1 are recognised separately from the minor number, so both
  // conditions are needed for graphicsMode.
  const bool year_numbered = is_year_numbered_version(game_version);
  if ((minor && *minor >= 16) || year_numbered) entries.emplace_back("graphicsMode", "0");
  // The quotes belong to the stored value.
  if (year_numbered) entries.emplace_back("graphicsPreset", "\"fast\"");
  if (supports_simulation_distance(game_version)) entries.emplace_back("simulationDistance", "5");
  if (minor && *minor < 8) entries.emplace_back("clouds", "true");
  return entries;
}

std::uint32_t display_refresh_rate() {
  const auto rate = platform::monitor_refresh_rate();
  return rate && *rate >= 10 && *rate <= 1000 ? *rate : 60;
}

Result<std::filesystem::path> video_defaults_path(const std::filesystem::path& data_dir,
                                                  std::string_view instance_id) {
  return state::confine_relative_path(data_dir, "video-defaults/" + std::string(instance_id) + ".json");
}

void save_video_ownership(const std::filesystem::path& data_dir, std::string_view instance_id,
                          std::optional<std::uint32_t> fps) {
  auto path = video_defaults_path(data_dir, instance_id);
  if (!path) return;
  const std::string text = fps ? "{\"fps\":" + std::to_string(*fps) + "}" : "{\"fps\":null}";
  (void)state::write_file_atomically(*path, text);
}

Result<DefaultVideoOwnership> default_video_fps(std::string_view bytes) {
  auto value = nlohmann::json::parse(bytes, nullptr, false);
  // Parsing runs without exceptions, so bad JSON arrives as a discarded value and has to be caught
  // here.
  if (value.is_discarded() || !value.is_object()) return fail("invalid video ownership record");
  DefaultVideoOwnership record;
  auto fps = value.find("fps");
  // A missing or null fps is a valid record without an owner value, unlike the failures around it.
  if (fps == value.end() || fps->is_null()) return record;
  // Refuses "60", -1 and 1.5, and checks the size in 64 bits before the value is narrowed.
  if (!fps->is_number_unsigned() || fps->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return fail("invalid video ownership record");
  record.fps = static_cast<std::uint32_t>(fps->get<std::uint64_t>());
  return record;
}

Status apply_launch_video_defaults(state::AppState& state, const state::Instance& instance,
                                   std::string_view options_text, std::string_view game_version,
                                   std::uint32_t refresh_rate) {
  const auto record_fps = recorded_fps(state, instance.id);
  const auto current_text = option_line_value(options_text, "maxFps");
  // Plain values rather than optionals: g++ 12 misjudges optionals here.
  const auto parsed = current_text ? parse_decimal_u32(*current_text) : std::nullopt;
  const bool readable = parsed.has_value();
  // The 0 only fills in for an absent or unreadable number; the conditions below test readable
  // before they use it.
  const std::uint32_t current = parsed.value_or(0);
  // A value the launcher did not record, or cannot read, belongs to the user.
  const bool owned = !current_text || (readable && record_fps && current == *record_fps);
  const bool graphics_present = has_option_line(options_text, "fancyGraphics") ||
                                has_option_line(options_text, "graphicsMode") ||
                                has_option_line(options_text, "graphicsPreset");

  OptionEntries due;
  for (auto& [key, value] : light_video_entries(game_version, refresh_rate)) {
    bool keep = false;
    if (key == "maxFps") {
      // Owned but not readable means the line is missing. With 60 in both file and record and a
      // 144 Hz display, the entry is kept and maxFps becomes 144.
      keep = owned && (!readable || current != refresh_rate);
    } else if (is_graphics_key(key)) {
      keep = !graphics_present && !has_option_line(options_text, key);
    } else {
      keep = !has_option_line(options_text, key);
    }
    if (keep) due.emplace_back(std::move(key), std::move(value));
  }
  // The file is written before the record, so a failure leaves the record as it was. With nothing
  // due the file is not touched at all.
  if (!due.empty()) Q_TRY(update_key_value_file(state, instance, "options.txt", due, ':'));

  // The record already holds this rate, so rewriting it is skipped.
  if (owned && record_fps == refresh_rate) return ok();
  // An owned value records the new rate. Once the user has changed maxFps the record becomes null,
  // and as a null record reads as none, it is not written again on the next launch.
  if (owned) {
    save_video_ownership(state.data_dir, instance.id, refresh_rate);
  } else if (record_fps) {
    save_video_ownership(state.data_dir, instance.id, std::nullopt);
  }
  return ok();
}

}  // namespace quendari::content
