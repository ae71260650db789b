/*
 * Writes the edited database to state.json and moves it over the guarded one in memory once that
 * write has succeeded.
 */
#include "accounts/database_commit.hpp"

#include "state/file_safety.hpp"
#include "state/record_writer.hpp"

namespace quendari::accounts {

Status commit_database(state::AppState& state, ConfigGuard& config, state::Database copy) {
  Q_TRY(state::write_file_atomically(state.data_dir / "state.json", state::state_file_text(copy)));
  *config = std::move(copy);
  return ok();
}

}  // namespace quendari::accounts
