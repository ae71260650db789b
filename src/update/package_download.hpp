#pragma once
// The download of an update package over the connection candidates, one
// after another, with a size limit, throttled progress and a stop signal,
// and the blocking checks of the package bytes.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "update/pending_update.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

inline constexpr const char* kDownloadStopped = "已取消更新下载。";

// Nothing, or the stop text when the stop signal was given.
Status check_update_cancel(const runtime::CancelFlag& stop);

Result<VerifiedPackage> download_update_package(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime,
                                                const PendingUpdate& pending, const runtime::CancelFlag& stop,
                                                bool silent);

// Blocking: each runs on a blocking worker.
Result<VerifiedPackage> verify_downloaded_package(const PendingUpdate& pending, std::string bytes);
Status verify_cached_package(const PendingUpdate& pending, const std::filesystem::path& package_path);
Result<VerifiedPackage> verify_package_before_install(const PendingUpdate& pending,
                                                      const std::filesystem::path& package_path);
// Checks the same bytes once more and hands them to the installer.
platform::updater::InstallerResult<> verify_and_install_package(const UpdateRuntime& runtime,
                                                                 const VerifiedPackage& package);

}  // namespace quendari::update
