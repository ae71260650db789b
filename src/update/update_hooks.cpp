/*
 * These hooks stand for a launcher without a prepared update: looking for a package succeeds and
 * finds none, while checking, verifying or installing one fails with a single fixed text. The
 * remaining operations succeed or return without touching the disk or the status. Apart from the
 * hooks, the record of a running update operation is dropped here under its lock.
 */
#include "update/update_hooks.hpp"

namespace quendari::update {

namespace {

constexpr const char* kNoPackage = "本机没有已准备的更新包。";

class NoPackageUpdateHooks : public UpdateHooks {
 public:
  Status restore_update_status(platform::AppHandle&, state::AppState&) override { return ok(); }
  Result<std::optional<CachedUpdate>> load_cached_update(const std::filesystem::path&) override {
    // An empty optional inside a success means that nothing is cached; a failure would tell the
    // caller that the cache is damaged.
    return std::optional<CachedUpdate>();
  }
  Result<EvaluatedUpdate> check_cached_update(const CachedUpdate&) override { return fail(kNoPackage); }
  Status ensure_idle_for_update(platform::AppHandle&, state::AppState&) override { return ok(); }
  Result<std::optional<ReleaseRecord>> install_update_package(platform::AppHandle&, const EvaluatedUpdate&) override {
    return std::optional<ReleaseRecord>();
  }
  Result<VerifiedPackage> verify_package_before_install(const ReleaseRecord&) override { return fail(kNoPackage); }
  // The refusal text travels in the error's detail, which update_error_message hands back
  // unchanged.
  std::expected<void, InstallerError> run_update_installer(const VerifiedPackage&) override {
    return std::unexpected(InstallerError{kNoPackage});
  }
  std::string update_error_message(const InstallerError& error) override { return error.detail; }
  void emit_update_progress(platform::AppHandle&, const std::string&) override {}
  void record_update_failure(platform::AppHandle&, const std::filesystem::path&, const std::optional<std::string>&,
                             bool, const std::string&, const std::string&) override {}
  Status write_update_failure(const std::filesystem::path&, const std::optional<std::string>&, bool,
                              const std::string&, const std::string&) override {
    return ok();
  }
  Status clear_update_cache(const std::filesystem::path&) override { return ok(); }
  Status remove_last_error(const std::filesystem::path&) override { return ok(); }
};

}  // namespace

void clear_update_cancel(UpdateRuntime& runtime) {
  auto record = runtime.cancel_handle.lock();
  // An empty record is what lets the next prepare_update start; while it is set, further calls are
  // turned away.
  if (record) (*record)->reset();
}

std::shared_ptr<UpdateHooks> make_update_hooks() { return std::make_shared<NoPackageUpdateHooks>(); }

}  // namespace quendari::update
