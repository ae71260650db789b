/*
 * Builds the handler that reports whether this machine has a fingerprint and whether a key is
 * stored under it. Both facts come from the two functions passed in, and the fingerprint is asked
 * for again at each call.
 */
#include "backup/device_command.hpp"

#include <nlohmann/json.hpp>

#include "backup/device_fingerprint.hpp"

namespace quendari::backup {

state::CommandHandler backup_device_command(FingerprintSource fingerprint, CredentialProbe credential_exists) {
  return [fingerprint = std::move(fingerprint), credential_exists = std::move(credential_exists)](
             state::AppContext&, const nlohmann::json&) -> Result<nlohmann::ordered_json> {
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    auto fp = fingerprint();
    // Answered as data, not as a failed Result, and before the store is asked, since without a
    // fingerprint there is no name to look up.
    if (!fp) {
      answer["available"] = false;
      answer["error"] = fp.error();
      return answer;
    }
    answer["available"] = true;
    answer["fingerprint"] = *fp;
    answer["key_available"] = credential_exists(std::string(kDeviceKeyPrefix) + *fp);
    answer["protection"] = kBackupProtection;
    return answer;
  };
}

}  // namespace quendari::backup
