/*
 * Keeps one process-wide installer function behind a mutex and runs it on request.
 */
#include "install/fabric_api_installer.hpp"

#include <mutex>

namespace quendari::install {
namespace {

std::mutex installer_mutex;
FabricApiInstaller& installer_slot() {
  static FabricApiInstaller installer;
  return installer;
}

}  // namespace

void set_fabric_api_installer(FabricApiInstaller installer) {
  std::lock_guard lock(installer_mutex);
  installer_slot() = std::move(installer);
}

Result<std::string> install_fabric_api(state::AppState& state, std::string_view instance_id,
                                       const runtime::CancelFlag& cancel) {
  FabricApiInstaller installer;
  {
    std::lock_guard lock(installer_mutex);
    // The installer is copied under the lock and called after it is released, so a long download
    // does not block set_fabric_api_installer.
    installer = installer_slot();
  }
  if (!installer) return fail(kFabricApiInstallerMissing);
  return installer(state, instance_id, cancel);
}

}  // namespace quendari::install
