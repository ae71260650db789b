/*
 * A release that was already checked is turned into a verified package in the cache, ready for
 * installation. prepare_update claims the single operation slot in the runtime, runs the steps,
 * and then either records the failure or, after a cancel or exit, puts the status back to rest.
 * The steps try the cached package first and download only when it doesn't fit or no longer
 * verifies. The stop flag and exit state are checked between the long steps, and slow verification
 * and writing go through run_blocking.
 */
#include "update/update_preparation.hpp"

#include "platform/runtime/blocking_work.hpp"
#include "update/install_guards.hpp"
#include "update/package_download.hpp"
#include "update/update_cache.hpp"
#include "update/update_events.hpp"

namespace quendari::update {
namespace {

constexpr const char* kUpToDate = "当前已是最新版本。";

bool exiting(const UpdateRuntime& runtime) { return runtime.exit_state.load() != kRunning; }

// The cached package when it describes this release and still verifies.
Result<std::optional<std::optional<UpdateFailure>>> reuse_cache(platform::AppHandle& app, state::AppState& st,
                                                                  UpdateRuntime& runtime, const UpdateCheck& check,
                                                                  const runtime::CancelFlag& stop) {
  using Reused = std::optional<std::optional<UpdateFailure>>;
  // The outer optional tells whether the cache was reused; the inner one carries a kept install
  // failure. An unreadable cache counts as a miss, so it leads to a download and not to an error.
  auto cached = load_cached_update(st.data_dir);
  if (!cached || !*cached || !cached_update_matches(**cached, check)) return Reused();
  auto pending = pending_update_for_release(check, runtime.services.public_key);
  if (!pending) return fail(pending.error());
  if (!*pending) return fail(kUpToDate);
  // Two results are nested: the outer one fails when the task itself was interrupted, which ends
  // the preparation, and the inner one when the package doesn't verify, which leads to a new
  // download.
  auto verified = runtime::run_blocking<Status>(
      [&] { return Result<Status>(verify_cached_package(**pending, update_package_path(st.data_dir))); },
      "更新校验任务中断");
  if (!verified) return fail(verified.error());
  if (!*verified) return Reused();  // downloaded again
  // Verification may take a while, so a cancel that arrived meanwhile is honoured before the
  // package is shown as ready.
  Q_TRY(check_update_cancel(stop));
  auto kept = keep_install_failure(st.data_dir, check.latest_version);
  if (!kept) return fail(kept.error());
  mark_update_ready(app, runtime, *kept, check.latest_version, (*cached)->size);
  return Reused(*kept);
}

Status prepare_steps(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime, const UpdateCheck& check,
                     const runtime::CancelFlag& stop) {
  if (exiting(runtime)) return fail(kDownloadStopped);
  // This must come before the status is changed below, because the first derivation overwrites the
  // whole stored status and would wipe out the "verifying" phase.
  Q_TRY(current_update_status(app, st.data_dir, runtime));
  std::optional<UpdateStatus> copy;
  if (auto status = runtime.update_status.lock()) {
    (*status)->version = check.latest_version;
    (*status)->silent_update = true;
    (*status)->phase = "verifying";
    (*status)->error.reset();
    (*status)->ready = false;
    copy = **status;
  }
  if (copy) (void)emit_update_state(app, *copy);
  auto pending = pending_update_for_release(check, runtime.services.public_key);
  if (!pending) return fail(pending.error());
  if (!*pending) return fail(kUpToDate);

  auto reused = reuse_cache(app, st, runtime, check, stop);
  if (!reused) return fail(reused.error());
  // A set outer optional means that reuse_cache has already marked the update ready, even if the
  // failure inside is empty.
  if (*reused) return ok();

  auto package = download_update_package(app, st, runtime, **pending, stop, true);
  if (!package) return fail(package.error());
  // This is the last point at which a cancel or an exit keeps the downloaded bytes out of the
  // cache.
  Q_TRY(check_update_cancel(stop));
  if (exiting(runtime)) return fail(kDownloadStopped);
  const auto record = new_cached_update(check, package->bytes.size());
  auto kept = runtime::run_blocking<std::optional<UpdateFailure>>(
      [&] { return write_update_cache(st.data_dir, record, package->bytes); }, "更新缓存保存任务中断");
  if (!kept) return fail(kept.error());
  mark_update_ready(app, runtime, *kept, check.latest_version, package->bytes.size());
  return ok();
}

}  // namespace

Status prepare_update(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime, const UpdateCheck& check) {
  if (exiting(runtime)) return ok();
  auto stop = runtime::make_cancel_flag();
  {
    // The test for a running operation and the claim happen under one lock, so two callers can't
    // both start. A background preparation whose installer hasn't started answers success, since
    // the wanted work is already under way; any other operation is refused.
    auto handle = runtime.cancel_handle.lock();
    if (!handle) return fail(kStatusLockFailed);
    if (**handle) {
      if ((**handle)->started_in_background && !(**handle)->installer_started) return ok();
      return fail("更新已在进行中。");
    }
    **handle = CancelHandle{stop, false, true};
  }
  auto done = prepare_steps(app, st, runtime, check, stop);
  if (!done) {
    // A cancel or an exit isn't recorded as a failure. The phase falls back to "idle" once the
    // steps have cleared the ready flag, and to "ready" if they stopped before that with a package
    // at hand.
    if (!stop->load() && !exiting(runtime)) {
      done = fail(report_update_failure(app, runtime, st.data_dir, check.latest_version, true, "prepare", done.error()));
    } else {
      std::optional<UpdateStatus> copy;
      if (auto status = runtime.update_status.lock()) {
        (*status)->phase = (*status)->ready ? "ready" : "idle";
        (*status)->received = 0;
        (*status)->total.reset();
        copy = **status;
      }
      if (copy) (void)emit_update_state(app, *copy);
    }
  }
  // The slot is released after the final status is stored, so a following preparation can't have
  // its status overwritten by this one.
  clear_update_cancel(runtime);
  return done;
}

void mark_update_ready(platform::AppHandle& app, UpdateRuntime& runtime, const std::optional<UpdateFailure>& kept,
                       const std::string& version, std::uint64_t size) {
  std::optional<UpdateStatus> copy;
  // Ready is set even when an earlier install failure is shown: the package is usable, and phase
  // "error" only carries the old failure's text.
  if (auto status = runtime.update_status.lock()) {
    (*status)->phase = kept ? "error" : "ready";
    (*status)->version = version;
    (*status)->received = size;
    (*status)->total = size;
    (*status)->silent_update = true;
    (*status)->ready = true;
    (*status)->error = kept ? std::optional<std::string>(kept->error) : std::nullopt;
    copy = **status;
  }
  if (copy) (void)emit_update_state(app, *copy);
}

}  // namespace quendari::update
