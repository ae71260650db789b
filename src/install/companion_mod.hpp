#pragma once
// Deploying the companion mod (Tolvaren_game) into a Fabric instance, with
// Fabric API beside it. A file the user has in mods is never replaced or
// removed: a disabled copy or any Fabric API jar counts as present.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

inline constexpr const char* kCompanionJarName = "Tolvaren_game.jar";

// The report for the user (messages joined by "；", possibly empty), or a
// message when the instance is unknown, its game version unknown, or the
// flag was set.
Result<std::string> install_companion_mod(state::AppState& state, std::string_view instance_id,
                                          const runtime::CancelFlag& cancel);

// "fabric" in any ASCII letter case.
bool is_fabric_instance(std::string_view loader);

// Lower-cased names of the jars (and disabled jars) in <game_dir>/mods; empty
// when the folder cannot be read.
std::vector<std::string> list_mod_file_names(const std::filesystem::path& game_dir);
bool companion_mod_present(const std::filesystem::path& game_dir);
bool fabric_api_present(const std::filesystem::path& game_dir);

// The staged build for the game version under cache/tolvaren_game, rewritten
// unless it equals the embedded build byte for byte (size and SHA-256).
Result<std::filesystem::path> pick_companion_jar(const std::filesystem::path& data_dir, std::string_view game_version);

// Copies the staged build into mods under a temporary name and gives it its
// final name only if nothing has that name yet.
Status copy_companion_into_mods(const std::filesystem::path& game_dir, const std::filesystem::path& staged);

// Test seam: runs just before the final rename of a deployment.
void set_companion_rename_hook(std::function<void()> hook);

}  // namespace quendari::install
