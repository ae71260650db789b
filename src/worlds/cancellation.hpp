#pragma once
// The cancellation test every long world job polls between files and blocks.
#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::worlds {

inline constexpr const char* kExportCancelled = "已取消导出，原存档保留。";

// Fails when the job's flag is set; only reads it, never clears it.
inline Status ensure_not_cancelled(const runtime::CancelFlag& cancel) {
  if (runtime::is_cancelled(cancel)) return fail(kExportCancelled);
  return ok();
}

}  // namespace quendari::worlds
