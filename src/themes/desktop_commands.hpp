#pragma once
// The desktop-integration commands of another platform's dock and touch bar:
// here they check what they are given and answer what this platform offers.
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace quendari::themes {

// Reads and checks the buttons of the calling window's touch bar; nothing is
// shown on this platform.
Status touch_bar_update(std::string_view window_label, const nlohmann::json& buttons);

// The dock report of a platform without a dock to repair.
nlohmann::ordered_json repair_macos_dock_branding();

}  // namespace quendari::themes
