#pragma once
// The background check, once per start, of which installed mods are Modrinth
// files, which have newer versions for their instance, and which icon each
// project has. It writes each instance's update cache and tells the interface;
// it never reports a failure and never holds the operation lock.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "content/local_mod.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

inline constexpr const char* kModsUpdatedEvent = "instance-mods-updated";
inline constexpr std::size_t kUpdateCheckMaxInstances = 100;
inline constexpr std::size_t kUpdateCheckChunk = 100;

// Runs the whole check on the calling thread. `exiting` is set when the
// launcher exits: every wait then ends at once and so does the check.
void check_mod_updates(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state,
                       const runtime::CancelFlag& exiting);

// Starts the check as a task, once per application: a second call does
// nothing and answers false. Nothing waits for the task.
bool start_mod_update_check(platform::AppHandle& app, std::shared_ptr<state::AppState> state,
                            runtime::CancelFlag exiting);

// The update a candidate version offers the mod, or nothing (the instance's
// game version and loader ids decide what fits).
std::optional<Update> decide_update(const LocalMod& mod, const nlohmann::json& candidate,
                                    const std::string& game_version, const std::vector<std::string>& loaders);

// A query value form-encoded: letters, digits and "*-._" kept, space as "+",
// every other byte "%XX".
std::string form_encode(std::string_view text);

}  // namespace quendari::content
