#pragma once
// Renaming an instance, its memory and its companion-mod flag: the body of
// update_instance and of the assistant's rename and memory actions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

inline constexpr const char* kInstanceMissing = "找不到实例";

// The companion step's report when the flag was switched on, else "". The
// change reaches memory only once state.json holds it.
Result<std::string> update_instance_settings(state::AppState& state, std::string_view id, std::string_view name,
                                             std::uint32_t memory_mb, std::optional<bool> auto_tolvaren_game);

}  // namespace quendari::install
