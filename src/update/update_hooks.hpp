#pragma once
// What the launcher's exit needs of the software-update subsystem: the cached
// package, its checks, the installer and the failure record. The application
// registers one implementation as the update installer service.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"
#include "update/update_records.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

// A cached package checked against this system and the running version.
struct EvaluatedUpdate {
  std::string version;
};
// The installer's record of the package to install.
struct ReleaseRecord {
  std::string version;
};
// The package after its signature and digest were checked.
struct VerifiedPackage {
  std::string version;
};
struct InstallerError {
  std::string detail;
};

class UpdateHooks {
 public:
  virtual ~UpdateHooks() = default;

  // Restores the status from the cache the first time; later calls do nothing.
  virtual Status restore_update_status(platform::AppHandle& app, state::AppState& state) = 0;
  // Nothing when no package is cached; a text when the cache is damaged.
  virtual Result<std::optional<CachedUpdate>> load_cached_update(const std::filesystem::path& data_dir) = 0;
  virtual Result<EvaluatedUpdate> check_cached_update(const CachedUpdate& cached) = 0;
  // Refuses while a game, a job or multiplayer activity runs.
  virtual Status ensure_idle_for_update(platform::AppHandle& app, state::AppState& state) = 0;
  // Nothing when there is nothing to install.
  virtual Result<std::optional<ReleaseRecord>> install_update_package(platform::AppHandle& app,
                                                                      const EvaluatedUpdate& update) = 0;
  // Blocking; may end abnormally (throw).
  virtual Result<VerifiedPackage> verify_package_before_install(const ReleaseRecord& release) = 0;
  // Blocking; may end abnormally (throw).
  virtual std::expected<void, InstallerError> run_update_installer(const VerifiedPackage& package) = 0;
  virtual std::string update_error_message(const InstallerError& error) = 0;
  virtual void emit_update_progress(platform::AppHandle& app, const std::string& phase) = 0;
  virtual void record_update_failure(platform::AppHandle& app, const std::filesystem::path& data_dir,
                                     const std::optional<std::string>& version, bool silent,
                                     const std::string& operation, const std::string& text) = 0;
  virtual Status write_update_failure(const std::filesystem::path& data_dir, const std::optional<std::string>& version,
                                      bool silent, const std::string& operation, const std::string& text) = 0;
  virtual Status clear_update_cache(const std::filesystem::path& data_dir) = 0;
  // Removes last-error.json of the update cache; a missing file is no failure.
  virtual Status remove_last_error(const std::filesystem::path& data_dir) = 0;
};

// Drops the update operation record (closing its stop signal); nothing when
// its lock is unusable.
void clear_update_cancel(UpdateRuntime& runtime);

// The hooks of this build. Updates are not prepared or cached yet, so no
// package is ever found and the exit installs nothing.
std::shared_ptr<UpdateHooks> make_update_hooks();

}  // namespace quendari::update
