#pragma once
// Installing one project from Modrinth into an instance: the version that fits
// the instance's game version and loaders, downloaded and verified in a
// download folder, then imported like a file the user picked.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

// The success text for the user ("已从 Modrinth 安装「…」到 …（N 个文件）"),
// or a message. `kind` is "mods", "shaders" or "resources"; `project`, when
// given and not blank, is fetched directly before any search.
Result<std::string> modrinth_install_project(state::AppState& state, std::string_view instance_id,
                                             std::string_view kind, std::string_view query,
                                             const runtime::CancelFlag& cancel,
                                             const std::optional<std::string>& project = std::nullopt);

}  // namespace quendari::content
