/*
 * Collects the state, the online probe, the archives, the credential store and the memory figures
 * into one JSON answer. The probe may wait on the network and so runs before any lock; config and
 * processes are then copied one after the other, each under its own lock, and the rest works on
 * the copies. A broken lock fails the whole answer, while a missing client or unreadable memory
 * only turns its key to false or null.
 */
#include "app/snapshot.hpp"

#include <nlohmann/json.hpp>

#include "assistant/ai_client.hpp"
#include "state/app_http_client.hpp"
#include "install/archived_instances.hpp"
#include "platform/memory_status.hpp"
#include "net/online_probe.hpp"
#include "state/app_state.hpp"
#include "state/credentials.hpp"
#include "state/file_safety.hpp"
#include "state/record_writer.hpp"

namespace quendari::app {
namespace {

using nlohmann::json;


// Keeps the order of the list. Starting from an array makes an empty list come out as [] and not
// as null.
json instances_to_values(const std::vector<state::Instance>& instances) {
  json values = json::array();
  for (const auto& instance : instances) values.push_back(state::instance_to_value(instance));
  return values;
}

}  // namespace

// The 17 names are the ones settings_from_value reads. A field left out here would fall back to
// its default once the interface sends the record back. The order of the lines does not matter, as
// plain json sorts its keys.
json settings_to_value(const state::Settings& s) {
  json v = json::object();
  v["provider_url"] = s.provider_url;
  v["model"] = s.model;
  v["java_path"] = s.java_path;
  v["memory_mb"] = s.memory_mb;
  v["player_name"] = s.player_name;
  v["microsoft_client_id"] = s.microsoft_client_id;
  v["minimize_on_launch"] = s.minimize_on_launch;
  v["launcher_behavior"] = s.launcher_behavior;
  v["automation_dir"] = s.automation_dir;
  v["api_interface"] = s.api_interface;
  v["backup_url"] = s.backup_url;
  v["relay_url"] = s.relay_url;
  v["download_threads"] = s.download_threads;
  v["auto_language"] = s.auto_language;
  v["notifications"] = s.notifications;
  v["auto_safe_ai"] = s.auto_safe_ai;
  v["language"] = s.language;
  return v;
}

json account_to_value(const state::Account& a) {
  json v = json::object();
  v["name"] = a.name;
  v["uuid"] = a.uuid;
  v["expires_at"] = a.expires_at;
  return v;
}

json player_account_to_value(const state::PlayerAccount& a) {
  json v = json::object();
  v["id"] = a.id;
  v["kind"] = a.kind;
  v["name"] = a.name;
  v["uuid"] = a.uuid;
  v["server_url"] = a.server_url;
  v["server_name"] = a.server_name;
  v["login_name"] = a.login_name;
  return v;
}

Result<json> snapshot(state::AppState& state, const std::filesystem::path& meminfo) {
  // The probe comes first, before any lock is taken.
  auto client = app_http_client(state);
  // Without a client there is no probe and the answer is offline.
  const bool online = client && net::probe_online(*client, state.timeouts.online_probe);

  state::Database db;
  {
    auto config = state.config.lock();
    if (!config) return fail(kSnapshotConfigFailed);
    // Copied whole, so the lock is free again before the archives and the credential store are
    // asked.
    db = **config;
  }
  json running = json::array();
  {
    auto processes = state.processes.lock();
    if (!processes) return fail(kSnapshotProcessesFailed);
    for (const auto& [id, game] : **processes) running.push_back(id);
  }

  json answer = json::object();
  answer["settings"] = settings_to_value(db.settings);
  answer["instances"] = instances_to_values(db.instances);
  // Called with no lock held, as it is given the whole state and not the copy.
  answer["archives"] = instances_to_values(install::list_archived_instances(state));
  answer["account"] = db.account ? account_to_value(*db.account) : json(nullptr);
  json accounts = json::array();
  for (const auto& account : db.accounts) accounts.push_back(player_account_to_value(account));
  answer["accounts"] = std::move(accounts);
  // Without an active account the key stays in the answer, with null as its value.
  answer["active_account_id"] = db.active_account_id ? json(*db.active_account_id) : json(nullptr);
  answer["online"] = online;
  // The built-in service needs no stored key.
  answer["key_configured"] = assistant::is_builtin_ai_endpoint(db.settings.provider_url) ||
                             state::credential_exists(state::provider_key_entry);
  answer["running"] = std::move(running);
  answer["data_dir"] = state::display_path(state.data_dir);
  answer["platform"] = "linux";
  auto memory = platform::memory_status(meminfo);
  answer["memory"] = memory ? platform::memory_status_to_value(*memory) : json(nullptr);
  return answer;
}

Result<nlohmann::ordered_json> snapshot_command(state::AppContext& ctx, const json&) {
  auto answer = snapshot(*ctx.state);
  if (!answer) return fail(answer.error());
  // The ordered form keeps the order it is given, which here is already ascending.
  return nlohmann::ordered_json(*answer);
}

}  // namespace quendari::app
