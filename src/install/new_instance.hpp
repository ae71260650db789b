#pragma once
// The end of an installation: the instance folder and record and, when the
// instance is to be saved, its launch script, the saved list, the companion
// mod and the list-changed event. A failure leaves no folder this call made,
// no script and no record.
#include <cstddef>
#include <string>

#include "core/result.hpp"
#include "install/install_version.hpp"

namespace quendari::install {

Result<state::Instance> create_instance(platform::AppHandle& app, state::AppState& state, const InstallRequest& request,
                                        const std::string& launch_id, std::size_t total,
                                        const runtime::CancelFlag& cancel);

}  // namespace quendari::install
