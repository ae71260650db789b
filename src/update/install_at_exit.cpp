/*
 * Installs an already prepared package while the application exits, or leaves it for a later exit.
 * install_update_at_exit finds out whether there is a package and whether an operation still runs;
 * install_cached then does the guarded steps from the idle check to the clean-up. The result has
 * two parts: whether the exit goes on, and a status whose error gets recorded. The runtime's
 * cancel handle, also claimed by the install command, marks an operation as running.
 */
#include "update/install_at_exit.hpp"

#include "platform/runtime/blocking_work.hpp"
#include "state/state_file.hpp"
#include "update/install_guards.hpp"
#include "update/package_download.hpp"
#include "update/update_cache.hpp"
#include "update/update_events.hpp"

namespace quendari::update {
namespace {

// The two fields are independent: an error with go_on is recorded by the caller while the exit
// continues, and process_ending comes with an ok status because its failure has been saved
// already.
struct ExitOutcome {
  ExitInstallEnd end = ExitInstallEnd::go_on;
  Status status;
};

ExitOutcome failed(std::string text) { return {ExitInstallEnd::go_on, fail(std::move(text))}; }

// Steps from the idle check on; a text is recorded by the caller.
ExitOutcome install_cached(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime,
                           const CachedUpdate& cached) {
  if (!ensure_idle_for_update(st, runtime)) return failed(kUpdateKeptBusy);
  // held stays in scope to the end of the function, so the operation lock covers validation,
  // installation and clean-up.
  auto held = st.operation_lock.try_lock();
  if (!held) return failed(kUpdateKeptLocked);
  auto check = validate_cached_update(cached);
  if (!check) return failed(check.error());
  auto pending = pending_update_for_release(*check, runtime.services.public_key);
  if (!pending) return failed(pending.error());
  // There is nothing to install for this release, so the cached package is dropped; a failure to
  // clear it becomes the recorded error.
  if (!*pending) return {ExitInstallEnd::go_on, clear_update_cache(st.data_dir)};
  auto verified = runtime::run_blocking<VerifiedPackage>(
      [&] { return verify_package_before_install(**pending, update_package_path(st.data_dir)); }, "更新校验任务中断");
  if (!verified) return failed(verified.error());
  // The state is written before the installer runs; if that fails, nothing is installed and the
  // package stays cached.
  if (auto saved = state::persist_state(st); !saved) return failed(saved.error());
  {
    auto handle = runtime.cancel_handle.lock();
    if (!handle) return failed(kStatusLockFailed);
    // Another operation claimed the handle after the caller looked. Testing and claiming under one
    // lock keeps two operations from both proceeding; this one leaves without recording a failure.
    if (**handle) return {};
    **handle = CancelHandle{runtime::make_cancel_flag(), true, true};
  }
  if (auto window = platform::main_window(app)) (void)window->hide();
  const auto size = verified->bytes.size();
  emit_update_progress(app, runtime, true, "installing", size, size);
  auto installed = runtime::run_blocking<Status>(
      [&] {
        auto done = verify_and_install_package(runtime, *verified);
        return Result<Status>(done ? ok() : fail(update_error_message(done.error())));
      },
      "更新安装任务中断");
  // The outer result fails when the blocking task itself broke off, the inner one when the
  // installer reported an error.
  if (!installed || !*installed) {
    const std::string text = installed ? installed->error() : installed.error();
    (void)save_update_failure(st.data_dir, cached.version, true, text, "install");
    clear_update_cancel(runtime);
    // Set before the exit is requested, so whatever handles that request already finds
    // kExitAllowed.
    runtime.exit_state.store(kExitAllowed);
    app.request_exit(0);
    return {ExitInstallEnd::process_ending, ok()};
  }
  auto cleared = clear_update_cache(st.data_dir);
  // The error file is removed only if the cache was cleared. The handle is released before either
  // error returns, so a clean-up failure does not leave the operation marked as running.
  Status removed = cleared ? remove_update_cache_file(update_error_path(st.data_dir)) : Status(ok());
  clear_update_cancel(runtime);
  if (!cleared) return failed(cleared.error());
  if (!removed) return failed(removed.error());
  return {};
}

}  // namespace

ExitInstallEnd install_update_at_exit(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime) {
  if (runtime.exit_state.load() == kRunning) return ExitInstallEnd::go_on;
  if (!current_update_status(app, st.data_dir, runtime)) return ExitInstallEnd::go_on;
  auto loaded = load_cached_update(st.data_dir);
  if (!loaded) {
    (void)report_update_failure(app, runtime, st.data_dir, std::nullopt, true, "prepare", loaded.error());
    return ExitInstallEnd::go_on;
  }
  // Having no cached package is the ordinary case and is not recorded as a failure.
  if (!*loaded) return ExitInstallEnd::go_on;
  bool operation_running = false;
  {
    auto handle = runtime.cancel_handle.lock();
    if (!handle) return ExitInstallEnd::go_on;
    // The answer is copied out so that the handle's lock is released before cancel_update_for_exit
    // is called.
    operation_running = (*handle)->has_value();
  }
  if (operation_running) {
    // A preparation or an install still runs: the package waits for the next exit.
    cancel_update_for_exit(runtime);
    return ExitInstallEnd::go_on;
  }
  auto outcome = install_cached(app, st, runtime, **loaded);
  if (!outcome.status)
    (void)report_update_failure(app, runtime, st.data_dir, (*loaded)->version, true, "install", outcome.status.error());
  return outcome.end;
}

}  // namespace quendari::update
