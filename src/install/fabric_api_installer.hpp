#pragma once
// How the companion mod step gets Fabric API. The Modrinth client lives in the
// content subsystem, which itself builds on this one, so the application hands
// the installer in at start-up instead of this folder calling upward.
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

// Installs the project "fabric-api" into the instance's mods; the success text
// for the user, or a message.
using FabricApiInstaller =
    std::function<Result<std::string>(state::AppState& state, std::string_view instance_id, const runtime::CancelFlag& cancel)>;

inline constexpr const char* kFabricApiInstallerMissing = "启动器未接入 Modrinth 安装组件";

void set_fabric_api_installer(FabricApiInstaller installer);

// Runs the installer that was handed in; kFabricApiInstallerMissing without one.
Result<std::string> install_fabric_api(state::AppState& state, std::string_view instance_id,
                                       const runtime::CancelFlag& cancel);

}  // namespace quendari::install
