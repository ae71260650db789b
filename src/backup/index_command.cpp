/*
 * Lists and deletes the device's snapshots on the service. Both commands load the existing key
 * without creating one, sign in with it and then send their request, so a device that is not
 * enrolled is refused before anything is sent. The listing also decrypts the previews locally with
 * that key, while deletion holds the operation lock throughout.
 */
#include <nlohmann/json.hpp>

#include "backup/backup_service.hpp"
#include "backup/job_commands.hpp"
#include "backup/sealed_json.hpp"

namespace quendari::backup {
namespace {

// Each snapshot gets its preview's members (or the reason it did not open) in
// place of the sealed preview; whatever else the service sends stays.
void open_previews(nlohmann::json& answer, const DeviceKey& key) {
  if (!answer.is_object()) return;
  // An object without the member gets a null one, so callers find "snapshots" in any object
  // answer.
  if (!answer.contains("snapshots")) answer["snapshots"] = nullptr;
  auto& snapshots = answer["snapshots"];
  if (!snapshots.is_array()) return;
  for (auto& element : snapshots) {
    if (!element.is_object()) continue;
    // Asks `contains` first, because operator[] on a mutable object would insert a missing member.
    // A missing or non-string id counts as empty.
    const std::string id = element.contains("id") && element["id"].is_string() ? element["id"].get<std::string>() : "";
    const std::string sealed =
        element.contains("preview") && element["preview"].is_string() ? element["preview"].get<std::string>() : "";
    // The context must equal the one used for sealing: id "a" gives "a:preview".
    auto preview = open_sealed_json(key, id + std::string(kPreviewContextSuffix), sealed);
    if (preview) {
      for (const char* name : {"world", "instance", "file_count", "skipped"}) {
        // Members missing from the preview become null, and same-named values sent by the service
        // are overwritten.
        element[name] = preview->is_object() && preview->contains(name) ? (*preview)[name] : nlohmann::json();
      }
    } else {
      // One unreadable preview marks its own entry and leaves the rest of the list usable.
      element["error"] = preview.error();
    }
    // Removed whether it opened or not, so sealed text does not reach the caller.
    element.erase("preview");
  }
}

}  // namespace

state::CommandHandler backup_index_command(FingerprintSource fingerprint) {
  return [fingerprint = std::move(fingerprint)](state::AppContext& ctx,
                                                const nlohmann::json&) -> Result<nlohmann::ordered_json> {
    auto key = load_device_key(false, fingerprint);
    if (!key) return fail(std::move(key.error()));
    auto session = backup_authenticate(*ctx.state, default_backup_url(), *key);
    if (!session) return fail(std::move(session.error()));
    net::RequestOptions options;
    options.poll = session->timeouts.cancel_poll;
    auto transfer =
        session->client.open(backup_request(*session, "GET", backup_action_url(*session, "index")), options);
    if (!transfer) return fail(kIndexSendFailed);
    auto answer = read_backup_reply(*transfer);
    if (!answer) return fail(std::move(answer.error()));
    open_previews(*answer, *key);
    return nlohmann::ordered_json(*answer);
  };
}

state::CommandHandler backup_delete_command(FingerprintSource fingerprint) {
  return [fingerprint = std::move(fingerprint)](state::AppContext& ctx,
                                                const nlohmann::json& args) -> Result<nlohmann::ordered_json> {
    // Refuses at once instead of waiting; the holder keeps the lock until the handler returns.
    auto held = ctx.state->operation_lock.try_lock();
    if (!held) return fail(kWaitForRunningTask);
    auto key = load_device_key(false, fingerprint);
    if (!key) return fail(std::move(key.error()));
    auto session = backup_authenticate(*ctx.state, default_backup_url(), *key);
    if (!session) return fail(std::move(session.error()));
    // The id goes out untrimmed, and a missing one is sent as an empty string.
    auto deleted = backup_post(*session, "delete", {{"id", args.value("id", std::string())}});
    if (!deleted) return fail(std::move(deleted.error()));
    return nlohmann::ordered_json(nullptr);
  };
}

}  // namespace quendari::backup
