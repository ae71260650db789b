/*
 * Opens a session without signing in and posts the device id, fingerprint and public key, with a
 * signature made by the matching private key. The first failure ends the call and its error is
 * passed on.
 */
#include "backup/device_registration.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "backup/backup_labels.hpp"
#include "backup/backup_service.hpp"

namespace quendari::backup {

Status backup_register(const state::AppState& state, std::string url, const DeviceKey& key,
                       std::optional<std::string_view> code) {
  auto session = open_backup_session(state, std::move(url));
  if (!session) return fail(std::move(session.error()));
  auto public_key = backup_signing_key(key);
  if (!public_key) return fail(std::move(public_key.error()));
  // Label, id and fingerprint each end in a line feed, the last one too; the signature covers
  // those bytes exactly.
  auto signature =
      sign_backup_message(key, fmt::format("{}\n{}\n{}\n", kRegistrationLabel, key.device_id, key.fingerprint));
  if (!signature) return fail(std::move(signature.error()));
  nlohmann::json body = {{"device", key.device_id},
                         {"fingerprint", key.fingerprint},
                         {"public_key", public_key->base64()},
                         {"signature", *signature}};
  // An empty code is still sent as an empty string; only an absent one drops the member.
  if (code) body["code"] = std::string(*code);
  auto registered = backup_post(*session, "register", body);
  if (!registered) return fail(std::move(registered.error()));
  return ok();
}

}  // namespace quendari::backup
