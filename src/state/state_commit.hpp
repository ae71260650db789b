#pragma once
// Changing state.json and memory together: the change is made on a copy of the
// database, the copy is written, and only a written copy replaces the live
// one. A failed write changes nothing, so the user is never told "failed"
// about a change that a later save would quietly write anyway.
#include <functional>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::state {

// Under the config lock ("配置锁定失败" when it cannot be taken): copies the
// database, applies `change` (its message ends the commit untouched), writes
// the copy to state.json atomically and swaps it in on success.
Status commit_state(AppState& state, const std::function<Status(Database&)>& change);

}  // namespace quendari::state
