/*
 * Takes an instance off the saved list and puts it back from its archive record. Archiving writes
 * the record file first and then commits the shorter list; restoring looks the record up, checks
 * that the game folder is still there and commits the longer list.
 */
#include "install/instance_archive.hpp"

#include <filesystem>
#include <algorithm>
#include <string>

#include "core/clock.hpp"
#include "install/archived_instances.hpp"
#include "state/file_safety.hpp"
#include "state/json_text_writer.hpp"
#include "state/record_writer.hpp"
#include "state/state_commit.hpp"
#include "state/state_file.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

Status archive_instance(state::AppState& state, std::string_view id) {
  auto operation = state.operation_lock.try_lock();
  if (!operation) return fail(kArchiveBusy);
  {
    auto running = state.processes.lock();
    if (!running) return fail(kProcessLockFailed);
    // The process lock is held only for this check; the operation lock stays held until the
    // function returns.
    if ((*running)->contains(std::string(id))) return fail(kArchiveRunning);
  }
  auto instance = state::instance_by_id(state, id);
  if (!instance) return fail(std::move(instance.error()));

  state::JsonTextWriter writer;
  state::serialize_instance(*instance, writer);
  const auto file = state.data_dir / "archives" / (instance->id + "-" + std::to_string(unix_secs_from(state.clock->now())) + ".json");
  // The record must be on disk before the list shrinks. If the commit then fails, the instance is
  // still listed and only an extra record remains.
  Q_TRY(state::write_file_atomically(file, writer.text()));

  return state::commit_state(state, [&](state::Database& db) {
    std::erase_if(db.instances, [&](const state::Instance& listed) { return listed.id == id; });
    return ok();
  });
}

Status restore_instance(state::AppState& state, std::string_view id) {
  const auto archived = install::list_archived_instances(state);
  auto found = std::find_if(archived.begin(), archived.end(), [&](const auto& instance) { return instance.id == id; });
  if (found == archived.end()) return fail(kNoArchivedRecord);
  std::error_code ec;
  if (!fs::is_directory(fs::path(found->game_dir), ec)) return fail(kArchivedFolderGone);
  return state::commit_state(state, [&](state::Database& db) {
    // A restored instance goes to the end of the list, not to its former place.
    db.instances.push_back(*found);
    return ok();
  });
}

}  // namespace quendari::install
