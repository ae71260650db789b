#pragma once
// Every change of the account list is made on a copy of the database and
// committed here: written to state.json first, put in memory only when the
// write succeeded, so a failed write leaves the launcher exactly as it was.
#include "core/guarded.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::accounts {

using ConfigGuard = Guarded<state::Database>::Guard;

// `config` is the held configuration lock the copy was taken under.
Status commit_database(state::AppState& state, ConfigGuard& config, state::Database copy);

}  // namespace quendari::accounts
