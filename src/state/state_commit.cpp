#include "state/state_commit.hpp"

#include "state/file_safety.hpp"
#include "state/record_writer.hpp"
#include "state/state_file.hpp"
#include "state/state_file_access.hpp"

namespace quendari::state {

Status commit_state(AppState& state, const std::function<Status(Database&)>& change) {
  // Held through the write, so two commits never interleave and the file
  // always matches one state of memory.
  auto config = state.config.lock();
  if (!config) return fail(kConfigLockFailed);
  Database copy = **config;
  Q_TRY(change(copy));
  auto target = state_file_write_target(state.data_dir / "state.json");
  if (!target) return fail(target.error());
  Q_TRY(write_file_atomically(*target, state_file_text(copy)));
  **config = std::move(copy);
  return ok();
}

}  // namespace quendari::state
