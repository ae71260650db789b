#pragma once
// The video and content-folder commands, handed to the dispatcher together
// with the rest of the subsystem's commands.
#include <vector>

#include "state/command_binding.hpp"

namespace quendari::content {

// video_presets, video_save_settings, instance_content, content_open,
// content_import, content_toggle.
std::vector<state::CommandBinding> option_command_bindings();

}  // namespace quendari::content
