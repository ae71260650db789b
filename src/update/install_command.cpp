/*
 * Carries out the install command using the result stored by an earlier update check. A silent
 * update is handed to prepare_update; an ordinary one passes the idle check, takes the operation
 * lock and claims the cancel handle before download_and_install runs. Success ends in a request to
 * exit with the restart code, while failure resets the progress to idle and is recorded.
 */
#include "update/install_command.hpp"

#include "platform/run_events.hpp"
#include "platform/runtime/blocking_work.hpp"
#include "state/state_file.hpp"
#include "update/install_guards.hpp"
#include "update/package_download.hpp"
#include "update/update_cache.hpp"
#include "update/update_events.hpp"
#include "update/update_preparation.hpp"

namespace quendari::update {
namespace {

// Steps from the download on; a failure is recorded by the caller.
Status download_and_install(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime,
                            const PendingUpdate& pending, const runtime::CancelFlag& stop) {
  auto package = download_update_package(app, st, runtime, pending, stop, false);
  if (!package) return fail(package.error());
  // Checked again although the caller has done so, because other work may have begun during the
  // download.
  Q_TRY(ensure_idle_for_update(st, runtime));
  {
    auto handle = runtime.cancel_handle.lock();
    if (!handle) return fail(kStatusLockFailed);
    // The handle was filled before the download, so an empty one means the operation was ended
    // elsewhere in the meantime.
    if (!**handle) return fail("更新任务已结束");
    // The stop flag is tested and installer_started set under the same lock, so a cancel that
    // takes this lock comes either before the test and is honoured, or after it and finds the
    // installer marked as started.
    Q_TRY(check_update_cancel(stop));
    (**handle)->installer_started = true;
  }
  emit_update_progress(app, runtime, false, "installing", package->bytes.size(), std::nullopt);
  Q_TRY(state::persist_state(st));
  auto installed = runtime::run_blocking<Status>(
      [&] {
        auto done = verify_and_install_package(runtime, *package);
        return Result<Status>(done ? ok() : fail(update_error_message(done.error())));
      },
      "更新安装任务中断");
  if (!installed) return fail(installed.error());
  Q_TRY(*installed);
  Q_TRY(remove_update_cache_file(update_error_path(st.data_dir)));
  emit_update_progress(app, runtime, false, "restarting", 0, std::nullopt);
  {
    // Emptied before the exit is requested: install_update_at_exit takes a filled handle for a
    // running operation and would try to cancel it.
    auto handle = runtime.cancel_handle.lock();
    if (!handle) return fail(kStatusLockFailed);
    (*handle)->reset();
  }
  app.request_exit(platform::kRestartExitCode);
  return ok();
}

}  // namespace

Status install_software_update(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime) {
  if (runtime.exit_state.load() != kRunning) return fail("启动器正在退出，请下次打开后再更新。");
  UpdateCheck check;
  {
    auto stored = runtime.update_check.lock();
    if (!stored) return fail(kStatusLockFailed);
    if (!**stored || !(**stored)->available) return fail("请先检查更新，再下载安装。");
    // Copied under the lock, so a later check cannot change the release while this one is being
    // installed.
    check = ***stored;
  }
  // This branch comes before the idle check and the operation lock, so neither is applied here to
  // a silent update.
  if (check.silent_update) return prepare_update(app, st, runtime, check);
  Q_TRY(ensure_idle_for_update(st, runtime));
  auto held = st.operation_lock.try_lock();
  if (!held) return fail("还有任务正在运行，请完成后再更新。");
  auto pending = pending_update_for_release(check, runtime.services.public_key);
  if (!pending) return fail(pending.error());
  if (!*pending) return fail("当前已是最新版本。");
  auto stop = runtime::make_cancel_flag();
  {
    auto handle = runtime.cancel_handle.lock();
    if (!handle) return fail(kStatusLockFailed);
    // Testing and claiming happen under one lock, so of two simultaneous requests only one can
    // fill the handle.
    if (**handle) return fail("更新已在进行中。");
    **handle = CancelHandle{stop, false, false};
  }
  auto done = download_and_install(app, st, runtime, **pending, stop);
  if (!done) {
    emit_update_progress(app, runtime, false, "idle", 0, std::nullopt);
    // The text returned by report_update_failure replaces the original error as the command's
    // answer.
    done = fail(report_update_failure(app, runtime, st.data_dir, check.latest_version, false, "install", done.error()));
  }
  // Reached after success and failure alike, so a later install is not refused as already in
  // progress.
  clear_update_cancel(runtime);
  return done;
}

}  // namespace quendari::update
