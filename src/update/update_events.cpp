/*
 * The update status is derived here from the cached package and the recorded failure, kept in the
 * shared runtime, and published to the interface. The stored status is changed under its lock,
 * copied, and emitted from the copy once the lock is released, so event delivery never runs while
 * it is held. Event delivery failures are dropped here, because the stored status and the failure
 * record don't depend on them. A failure is first written to disk and then shown, so that the
 * shown text can also report a failed write.
 */
#include "update/update_events.hpp"

#include <nlohmann/json.hpp>

#include "core/product.hpp"
#include "update/semantic_version.hpp"
#include "update/update_cache.hpp"

namespace quendari::update {
namespace {

// A failure of a version the running one already reached is history.
bool is_stale(const UpdateFailure& failure) {
  // Without a version, or with one that doesn't parse, the record can't be compared and is kept.
  // With 0.7.0 running, failures of 0.6.30 and 0.7.0 are stale, while one of 0.8.0 still counts.
  if (!failure.version) return false;
  auto recorded = parse_semantic_version(*failure.version);
  auto running = parse_semantic_version(product::version);
  return recorded && running && precedence(*recorded, *running) <= 0;
}

// The failure record is read after the cache and may override its phase and error but not its
// ready flag. A cached package with a relevant failure therefore ends as phase "error" with ready
// still true.
UpdateStatus derive_status(const std::filesystem::path& data_dir) {
  UpdateStatus status = idle_update_status();
  auto cached = load_cached_update(data_dir);
  if (!cached) {
    status.phase = "error";
    status.error = cached.error();
    status.silent_update = true;
  } else if (*cached) {
    status.phase = "ready";
    status.version = (*cached)->version;
    status.silent_update = true;
    status.ready = true;
    status.received = (*cached)->size;
    status.total = (*cached)->size;
  }
  auto failure = load_update_failure(data_dir);
  if (!failure) {
    status.phase = "error";
    status.error = failure.error();
  } else if (*failure) {
    const UpdateFailure& record = **failure;
    if (is_stale(record)) {
      (void)remove_update_cache_file(update_error_path(data_dir));
    } else {
      status.phase = "error";
      status.error = record.error;
      status.silent_update = status.silent_update || record.silent_update;
      // The cached package's version takes priority over the one in the failure record.
      if (!status.version) status.version = record.version;
    }
  }
  return status;
}

}  // namespace

std::shared_ptr<UpdateRuntime> update_runtime(platform::AppHandle& app) { return app.state<UpdateRuntime>(); }

Status current_update_status(platform::AppHandle& app, const std::filesystem::path& data_dir, UpdateRuntime& runtime) {
  UpdateStatus derived;
  {
    // This lock is held through the whole derivation, so a second caller waits and then finds it
    // done. The flag is set last: if the status lock fails, a later call derives again. Here
    // status_loaded is taken before update_status; the opposite order elsewhere could deadlock.
    auto loaded = runtime.status_loaded.lock();
    if (!loaded) return fail(kStatusLockFailed);
    if (**loaded) return ok();
    derived = derive_status(data_dir);
    {
      auto status = runtime.update_status.lock();
      if (!status) return fail(kStatusLockFailed);
      **status = derived;
    }
    **loaded = true;
  }
  (void)emit_update_state(app, derived);
  return ok();
}

Status emit_update_state(platform::AppHandle& app, const UpdateStatus& status) {
  return app.emit("software-update-state", update_status_json(status));
}

void emit_update_progress(platform::AppHandle& app, UpdateRuntime& runtime, bool silent, std::string_view phase,
                          std::uint64_t received, std::optional<std::uint64_t> total) {
  // If the status lock can't be taken, the stored status and its event are skipped, but the
  // progress event below still goes out.
  if (silent) {
    std::optional<UpdateStatus> copy;
    if (auto status = runtime.update_status.lock()) {
      (*status)->phase = std::string(phase);
      (*status)->received = received;
      (*status)->total = total;
      (*status)->silent_update = true;
      copy = **status;
    }
    if (copy) (void)emit_update_state(app, *copy);
  }
  // An unknown total is sent as null, so the payload has the same four keys either way.
  nlohmann::ordered_json payload{{"phase", phase},
                                 {"received", received},
                                 {"total", total ? nlohmann::ordered_json(*total) : nullptr},
                                 {"silent_update", silent}};
  (void)app.emit("software-update-progress", payload);
}

std::string report_update_failure(platform::AppHandle& app, UpdateRuntime& runtime,
                                  const std::filesystem::path& data_dir, const std::optional<std::string>& version,
                                  bool silent, std::string_view operation, const std::string& text) {
  bool save = true;
  if (operation != "install") {
    // An earlier failed install of the same release stays on record.
    auto recorded = load_update_failure(data_dir);
    // Without a version, any recorded install failure is protected; with one, only a record of the
    // same version is. A failed download of 0.8.0 thus replaces an install failure of 0.7.0, but a
    // failed download of 0.7.0 doesn't.
    if (recorded && *recorded && (*recorded)->operation == "install" &&
        (!version || ((*recorded)->version && (*recorded)->version == version)))
      save = false;
  }
  std::string shown = text;
  if (save)
    if (auto saved = save_update_failure(data_dir, version, silent, text, operation); !saved)
      shown += " " + saved.error();
  // The status takes the new text even when the older record was kept on disk, so the two can
  // differ until the status is derived again.
  std::optional<UpdateStatus> copy;
  if (auto status = runtime.update_status.lock()) {
    (*status)->phase = "error";
    (*status)->error = shown;
    if (version) (*status)->version = version;
    (*status)->silent_update = (*status)->silent_update || silent;
    copy = **status;
  }
  if (copy) (void)emit_update_state(app, *copy);
  return shown;
}

}  // namespace quendari::update
