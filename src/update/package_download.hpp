#pragma once
// The download of an update package over the connection candidates, one
// after another, with a size limit, throttled progress and a stop signal; the
// bytes then pass the checks of package_verification.hpp.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "update/package_verification.hpp"
#include "update/pending_update.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

inline constexpr const char* kDownloadStopped = "已取消更新下载。";

// Nothing, or the stop text when the stop signal was given.
Status check_update_cancel(const runtime::CancelFlag& stop);

Result<VerifiedPackage> download_update_package(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime,
                                                const PendingUpdate& pending, const runtime::CancelFlag& stop,
                                                bool silent);

}  // namespace quendari::update
