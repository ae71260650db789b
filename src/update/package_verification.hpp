#pragma once
// The blocking checks of an update package against its signature: bytes in
// memory, the cached file streamed, and once more before the installer takes
// the bytes. Each runs on a blocking worker. Kept apart from the download so
// a caller that only verifies links nothing of the network.
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "platform/updater/installer_error.hpp"
#include "update/pending_update.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

Result<VerifiedPackage> verify_downloaded_package(const PendingUpdate& pending, std::string bytes);
Status verify_cached_package(const PendingUpdate& pending, const std::filesystem::path& package_path);
Result<VerifiedPackage> verify_package_before_install(const PendingUpdate& pending,
                                                      const std::filesystem::path& package_path);
// Checks the same bytes once more and hands them to the installer.
platform::updater::InstallerResult<> verify_and_install_package(const UpdateRuntime& runtime,
                                                                 const VerifiedPackage& package);

}  // namespace quendari::update
