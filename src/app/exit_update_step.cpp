/*
 * Decides at exit what becomes of a cached update, in steps that each can stop it: load the cache,
 * make sure nothing runs, take the operation lock, evaluate and verify the package, save the
 * state, then run the installer. Until the installer starts, a refusal leaves the package in
 * place, and most refusals record why. The cancel record in the update runtime is shared with
 * downloads and installs, so it is checked early and again just before it is claimed. Verification
 * and installation run on a blocking worker while the caller waits.
 */
#include "app/exit_update_step.hpp"

#include <future>

#include "app/run_events.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/state_file.hpp"

namespace quendari::app {

namespace {

// Runs fn on a blocking worker and waits; nothing when the worker ended abnormally.
template <class T>
std::optional<T> on_blocking_worker(std::function<T()> fn) {
  // Shared because a promise cannot be copied, while the worker and this function both need it.
  auto done = std::make_shared<std::promise<std::optional<T>>>();
  auto result = done->get_future();
  runtime::spawn_blocking([fn = std::move(fn), done] {
    try {
      done->set_value(fn());
    } catch (...) {
      // An exception becomes an empty result, so callers check two layers: whether the worker
      // finished, and then whether its own result is a success.
      done->set_value(std::nullopt);
    }
  });
  return result.get();
}

}  // namespace

UpdateStepEnd handle_prepared_update(platform::AppHandle& app, state::AppState& st, update::UpdateRuntime& runtime,
                                     update::UpdateHooks& hooks) {
  const auto& data_dir = st.data_dir;
  if (!hooks.restore_update_status(app, st)) return UpdateStepEnd::go_on;

  auto loaded = hooks.load_cached_update(data_dir);
  if (!loaded) {
    hooks.record_update_failure(app, data_dir, std::nullopt, true, "prepare", loaded.error());
    return UpdateStepEnd::go_on;
  }
  if (!*loaded) return UpdateStepEnd::go_on;
  const update::CachedUpdate cached = **loaded;

  bool operation_running = false;
  {
    auto record = runtime.cancel_handle.lock();
    if (!record) return UpdateStepEnd::go_on;
    // Copied out so that the record's lock is released before the download is cancelled.
    operation_running = (**record).has_value();
  }
  if (operation_running) {
    // A download or an install is under way: nothing is installed now.
    cancel_update_download(app);
    return UpdateStepEnd::go_on;
  }

  std::optional<runtime::OperationLock::Holder> held;
  // Gives up the operation lock before recording the failure, and lets the exit go on.
  auto keep = [&](const std::string& text) {
    held.reset();
    hooks.record_update_failure(app, data_dir, cached.version, true, "install", text);
    return UpdateStepEnd::go_on;
  };

  if (!hooks.ensure_idle_for_update(app, st)) return keep(kUpdateKeptBusy);
  held = st.operation_lock.try_lock();
  if (!held) return keep(kUpdateKeptLocked);

  auto evaluated = hooks.check_cached_update(cached);
  if (!evaluated) return keep(evaluated.error());
  auto release = hooks.install_update_package(app, *evaluated);
  if (!release) return keep(release.error());
  // No release means there is nothing to install from this cache, so it is cleared.
  if (!*release) {
    if (auto cleared = hooks.clear_update_cache(data_dir); !cleared) return keep(cleared.error());
    return UpdateStepEnd::go_on;
  }

  auto verified = on_blocking_worker<Result<update::VerifiedPackage>>(
      [&hooks, record = **release] { return hooks.verify_package_before_install(record); });
  if (!verified) return keep(kUpdateVerifyInterrupted);
  if (!*verified) return keep(verified->error());

  // Saved before the installer starts; if that fails, the package is kept.
  if (auto saved = state::persist_state(st); !saved) return keep(saved.error());

  {
    auto record = runtime.cancel_handle.lock();
    if (!record) return keep(kUpdateStateLockFailed);
    // Something claimed the record since the first look, so the step leaves without recording a
    // failure.
    if (**record) return UpdateStepEnd::go_on;
    **record = update::CancelHandle{runtime::make_cancel_flag(), true, true};
  }

  if (auto window = platform::main_window(app)) (void)window->hide();
  hooks.emit_update_progress(app, "installing");

  auto installed = on_blocking_worker<std::expected<void, update::InstallerError>>(
      [&hooks, package = **verified] { return hooks.run_update_installer(package); });
  if (!installed || !*installed) {
    std::string text = installed ? hooks.update_error_message(installed->error()) : kUpdateInstallInterrupted;
    (void)hooks.write_update_failure(data_dir, cached.version, true, "install", text);
    // The order matters: the record would still count as a running install and hold the exit back,
    // and the exit request passes only once kExitAllowed is set.
    update::clear_update_cancel(runtime);
    runtime.exit_state.exchange(update::kExitAllowed);
    app.request_exit(0);
    return UpdateStepEnd::process_ending;
  }

  auto cleared = hooks.clear_update_cache(data_dir);
  // The old error is removed only after the cache is cleared; otherwise the cache error is the one
  // reported.
  Status removed = cleared ? hooks.remove_last_error(data_dir) : Status(ok());
  update::clear_update_cancel(runtime);
  if (!cleared) return keep(cleared.error());
  if (!removed) return keep(removed.error());
  return UpdateStepEnd::go_on;
}

}  // namespace quendari::app
