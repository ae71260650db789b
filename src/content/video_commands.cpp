/*
 * Offers video presets suited to the machine and writes chosen video settings into an instance's
 * options.txt. The presets answer only suggests distances, by memory and processor count; nothing
 * is stored. Saving takes the values sent by the caller, converts them to the game's own scales
 * and, when a preset is named, adds that preset's quality options. The two commands at the end
 * read the JSON arguments or machine facts and hand over to these functions.
 */
#include "content/video_commands.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "content/content_support.hpp"
#include "content/option_files.hpp"
#include "content/version_names.hpp"
#include "content/video_defaults.hpp"
#include "platform/system_facts.hpp"
#include "state/command_rejections.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

constexpr const char* kOutOfRange = "视频设置超出可用范围。";
constexpr const char* kUnknownPreset = "未知的视频预设";
constexpr const char* kBasis =
    "根据实际内存、内存压力和 CPU 线程数估算，未进行游戏帧率测试；光影包和高分辨率资源包可能需要进一步降低视距。";

// One preset: the texts shown to the user, the distances for each machine tier, and option values
// already spelled as options.txt expects, except the clouds value, which still depends on the game
// version.
struct PresetInfo {
  const char* id;
  const char* name;
  const char* description;
  // render / simulation distance per tier
  std::array<std::array<std::uint32_t, 2>, 3> distances;
  // fancyGraphics, ao, particles, mipmapLevels, graphicsMode, renderClouds (before spelling)
  const char* fancy;
  const char* ao;
  const char* particles;
  const char* mipmap;
  const char* graphics_mode;
  const char* clouds;
};

// Distances run from the weakest tier to the strongest: "balanced" suggests 6 and 5 on tier 0, 12
// and 8 on tier 2. The ids are what a save request names.
constexpr PresetInfo kPresets[] = {
    {"smooth", "流畅", "优先帧率，降低视距与画质负担。", {{{4, 5}, {6, 5}, {8, 6}}}, "false", "0", "2", "0", "0", "false"},
    {"balanced", "均衡", "兼顾帧率、视距与画质。", {{{6, 5}, {10, 6}, {12, 8}}}, "true", "1", "1", "2", "1", "fast"},
    {"performance", "性能", "使用更多硬件资源，提升视距与画质。", {{{8, 6}, {14, 8}, {20, 10}}}, "true", "2", "0", "4", "1",
     "true"},
};

OptionEntries preset_entries(const PresetInfo& preset, std::string_view game_version, std::uint32_t rate) {
  OptionEntries entries = {
      {"fancyGraphics", preset.fancy}, {"ao", preset.ao},          {"particles", preset.particles},
      {"mipmapLevels", preset.mipmap}, {"enableVsync", "false"}, {"maxFps", std::to_string(rate)},
  };
  const auto minor = dotted_minor_version(game_version);
  // Left out only for names known to be older than 1.16, such as 1.15.2. Names without a readable
  // minor number, such as 26.1 or 1.16-pre1, count as new enough.
  if (!minor || *minor >= 16) entries.emplace_back("graphicsMode", preset.graphics_mode);
  entries.emplace_back("renderClouds", video_option_value(game_version, preset.clouds));
  return entries;
}

// A missing simulation distance is in range; a given one must lie between 5 and 32.
bool in_range(const Video& v) {
  return v.fov >= 30 && v.fov <= 110 && v.render_distance >= 2 && v.render_distance <= 32 && v.brightness <= 100 &&
         (!v.simulation_distance || (*v.simulation_distance >= 5 && *v.simulation_distance <= 32));
}

}  // namespace

// The weakest fact decides: 16384 MB with 8 cores is tier 2, the same memory with 6 cores tier 1,
// and memory pressure other than "normal" always tier 0. The result indexes the presets'
// distances, so it must stay within 0 to 2.
int machine_tier(const platform::MemoryStatus& memory, unsigned cores) {
  if (memory.pressure != "normal" || cores < 3 || memory.total_mb < 8192) return 0;
  if (cores < 8 || memory.total_mb < 16384) return 1;
  return 2;
}

nlohmann::ordered_json video_presets_answer(const platform::MemoryStatus& memory, unsigned cores) {
  // An unknown processor count is taken as 2, which leads to tier 0; the answer reports this 2 as
  // well.
  if (cores == 0) cores = 2;
  const int tier = machine_tier(memory, cores);
  nlohmann::ordered_json answer;
  answer["memory"] = {{"total_mb", memory.total_mb}, {"available_mb", memory.available_mb}, {"pressure", memory.pressure}};
  answer["cores"] = cores;
  answer["basis"] = kBasis;
  answer["presets"] = nlohmann::ordered_json::array();
  for (const auto& preset : kPresets) {
    nlohmann::ordered_json row;
    row["id"] = preset.id;
    row["name"] = preset.name;
    row["description"] = preset.description;
    row["fov"] = 70;
    row["render_distance"] = preset.distances[tier][0];
    row["simulation_distance"] = preset.distances[tier][1];
    row["brightness"] = 70;
    answer["presets"].push_back(std::move(row));
  }
  return answer;
}

Status video_save_settings(state::AppState& state, std::string_view instance_id, const Video& video,
                           const std::optional<std::string>& preset) {
  // Held until the function returns, so the instance lookup and the file update happen under one
  // lock.
  auto holder = state.operation_lock.lock();
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  auto support = detect_content_support(state, *instance);
  if (!support) return fail(std::move(support.error()));
  if (!in_range(video)) return fail(kOutOfRange);

  // The game stores fov as an offset: 70 becomes 0, 30 becomes -1 and 110 becomes 1. Brightness 70
  // becomes gamma 0.7.
  OptionEntries entries = {
      {"fov", option_number_text((static_cast<double>(video.fov) - 70.0) / 40.0)},
      {"renderDistance", std::to_string(video.render_distance)},
      {"gamma", option_number_text(static_cast<double>(video.brightness) / 100.0)},
  };
  // Written only when the detected version supports the option, with 8 when the caller gave no
  // value.
  if (support->simulation_distance) {
    entries.emplace_back("simulationDistance", std::to_string(video.simulation_distance.value_or(8)));
  }
  // Without a preset only the values above are written, and no ownership is recorded.
  if (!preset) return update_key_value_file(state, *instance, "options.txt", entries, ':');

  const std::uint32_t rate = display_refresh_rate();
  if (*preset == "defaults") {
    const auto light = light_video_entries(support->game_version, rate);
    // The light defaults win over the caller's values: keys they contain are removed first, so no
    // key appears twice in the list.
    std::erase_if(entries, [&](const auto& entry) {
      return std::any_of(light.begin(), light.end(), [&](const auto& l) { return l.first == entry.first; });
    });
    entries.insert(entries.end(), light.begin(), light.end());
  } else {
    const PresetInfo* chosen = nullptr;
    for (const auto& p : kPresets) {
      if (*preset == p.id) chosen = &p;
    }
    // An unknown name is refused before the file is touched.
    if (!chosen) return fail(kUnknownPreset);
    const auto extra = preset_entries(*chosen, support->game_version, rate);
    // No removal is needed here, because the preset's keys never overlap with the distance, fov
    // and gamma entries above.
    entries.insert(entries.end(), extra.begin(), extra.end());
  }
  Q_TRY(update_key_value_file(state, *instance, "options.txt", entries, ':'));
  // Reached only after the file was updated, and given the same refresh rate that went into the
  // entries.
  save_video_ownership(state.data_dir, instance->id, rate);
  return ok();
}

Result<nlohmann::ordered_json> video_presets_command(state::AppContext&, const nlohmann::json&) {
  auto memory = platform::memory_status();
  if (!memory) return fail(std::move(memory.error()));
  // A processor count of 0 may be passed on; the answer replaces it.
  return video_presets_answer(*memory, platform::logical_processors());
}

Result<nlohmann::ordered_json> video_save_settings_command(state::AppContext& ctx, const nlohmann::json& args) {
  constexpr const char* kCommand = "video_save_settings";
  if (!ctx.state) return fail(state::kStateNotReady);
  auto id = args.find("id");
  if (id == args.end()) return fail(state::missing_key_text(kCommand, "id"));
  if (!id->is_string()) return fail(state::invalid_args_text("id", kCommand, state::invalid_type_detail(*id, "a string")));
  auto video_arg = args.find("video");
  if (video_arg == args.end()) return fail(state::missing_key_text(kCommand, "video"));
  auto video = video_from_value(*video_arg);
  if (!video) return fail(state::invalid_args_text("video", kCommand, video.error()));
  std::optional<std::string> preset;
  // A null preset means the same as a missing one; any other non-string is refused.
  if (auto it = args.find("preset"); it != args.end() && !it->is_null()) {
    if (!it->is_string())
      return fail(state::invalid_args_text("preset", kCommand, state::invalid_type_detail(*it, "a string")));
    preset = it->get<std::string>();
  }
  // The id is passed as a reference into `args`, which outlives this call.
  Q_TRY(video_save_settings(*ctx.state, id->get_ref<const std::string&>(), *video, preset));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quendari::content
