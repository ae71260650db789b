/*
 * Enrols the device: it checks the arguments, loads or creates the seed, registers with the
 * service and then saves the address. Settings change only after registration succeeds, while a
 * new seed is stored before it and survives a refusal.
 */
#include <nlohmann/json.hpp>

#include "backup/backup_service.hpp"
#include "backup/device_registration.hpp"
#include "backup/job_commands.hpp"
#include "core/unicode_trim.hpp"
#include "state/state_file.hpp"

namespace quendari::backup {
namespace {

Result<nlohmann::ordered_json> enroll(state::AppState& state, const std::string& url, const std::string& code,
                                      const FingerprintSource& fingerprint) {
  // Waits for a running task and is held until the settings are saved.
  auto held = state.operation_lock.lock();
  if (url != default_backup_url()) return fail(kBackupUrlFixed);
  // Counts bytes before trimming: 124 characters with four spaces pass, 127 with two do not.
  if (code.size() > kEnrolCodeMaxBytes) return fail(kEnrolCodeTooLong);
  auto key = load_device_key(true, fingerprint);
  if (!key) return fail(std::move(key.error()));

  Q_TRY(backup_register(state, url, *key, trim_unicode_whitespace(code)));

  {
    // The enclosing block releases this lock before persist_state runs.
    auto config = state.config.lock();
    if (!config) return fail(kSettingsLockFailed);
    (**config).settings.backup_url = url;
  }
  Q_TRY(state::persist_state(state));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

state::CommandHandler backup_enroll_command(FingerprintSource fingerprint) {
  return [fingerprint = std::move(fingerprint)](state::AppContext& ctx,
                                                const nlohmann::json& args) -> Result<nlohmann::ordered_json> {
    const std::string url = args.value("url", std::string());
    std::string code;
    if (auto it = args.find("code"); it != args.end() && it->is_string()) code = it->get<std::string>();
    return enroll(*ctx.state, url, code, fingerprint);
  };
}

}  // namespace quendari::backup
