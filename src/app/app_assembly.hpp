#pragma once
// The parts every shell of the launcher is assembled from, in their fixed order.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/dispatcher.hpp"
#include "platform/app_handle.hpp"

namespace quendari::app {

// Registers, in order: every folder's runtime table (Multiplayer empty, the
// update runtime idle and not exiting) and the desktop notification service.
void register_managed_states(platform::AppHandle& app);

// The handler of every command the page invokes: the dispatcher, given the
// state once set-up has registered it.
void invoke_command(platform::AppHandle& app, const std::string& command, nlohmann::json args, Reply reply,
                    const std::string& window_label = "main");

}  // namespace quendari::app
