#pragma once
// Installation of an update package: a gzip tar of the whole install tree,
// with the launcher `quendari` and the marker `.quendari-install` at its top.
// The tree is unpacked beside the install root and swapped in at once.
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/updater/installer_error.hpp"

namespace quendari::platform::updater {

inline constexpr const char* kInstallMarker = ".quendari-install";
inline constexpr const char* kLauncherName = "quendari";

// Removes a tree without following links; a failure is ignored by the caller.
using TreeRemover = std::function<void(const std::filesystem::path&)>;

// Unpacks `package` and puts it in place of `root`, which must carry the
// marker. The old tree is removed afterwards with `remove_tree`.
InstallerResult<> install_package(std::string_view package, const std::filesystem::path& root,
                                  const TreeRemover& remove_tree);

// Test seam: the system refuses a step as it would on a read-only or
// foreign-owned install, or lacks the atomic exchange. Faults add up until
// cleared with InstallStep::none.
enum class InstallStep { none, staging, exchange, rename_in, restore };
void inject_install_fault(InstallStep step, int error_number);

}  // namespace quendari::platform::updater
