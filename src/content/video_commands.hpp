#pragma once
// The video page: presets estimated from the machine, and saving the four
// video values into options.txt, optionally with a preset's video keys.
#include <nlohmann/json_fwd.hpp>

#include "content/video_settings.hpp"
#include "platform/memory_status.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

// 0: weak or pressed machine, 1: middle, 2: strong.
int machine_tier(const platform::MemoryStatus& memory, unsigned cores);

// The answer of video_presets for a machine (`cores` 0 counts as 2).
nlohmann::ordered_json video_presets_answer(const platform::MemoryStatus& memory, unsigned cores);

// Writes `video` (and the preset's entries when one is named) into the
// instance's options.txt under the operation lock.
Status video_save_settings(state::AppState& state, std::string_view instance_id, const Video& video,
                           const std::optional<std::string>& preset);

Result<nlohmann::ordered_json> video_presets_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> video_save_settings_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::content
