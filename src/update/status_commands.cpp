/*
 * Answers the status query and the cancel request from the state in UpdateRuntime, taking the lock
 * of the field concerned.
 */
#include "update/status_commands.hpp"

#include "update/update_events.hpp"

namespace quendari::update {

Result<UpdateStatus> software_update_state(platform::AppHandle& app, const std::filesystem::path& data_dir,
                                           UpdateRuntime& runtime) {
  // Run first for its failure only; the answer is copied under the lock afterwards.
  Q_TRY(current_update_status(app, data_dir, runtime));
  auto status = runtime.update_status.lock();
  if (!status) return fail(kStatusLockFailed);
  return **status;
}

Status cancel_software_update(UpdateRuntime& runtime) {
  auto handle = runtime.cancel_handle.lock();
  if (!handle) return fail(kStatusLockFailed);
  if (!**handle) return ok();
  if ((**handle)->installer_started) return fail("正在安装更新，请等待应用退出或重新启动。");
  (**handle)->stop_sender->store(true);
  return ok();
}

}  // namespace quendari::update
