/*
 * Turns a Database into JSON text and an Instance into JSON values. state_file_text drives one
 * JsonTextWriter through serialize_database, which hands nested records to their own serializers
 * on that same writer, so the order of calls is the order of keys in the text. The instance values
 * are built apart from the writer, by one template whose JSON type decides the key order. Both
 * routes pass game_dir through display_path, and an absent optional becomes null instead of a
 * missing key.
 */
#include "state/record_writer.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "state/file_safety.hpp"

namespace quendari::state {

namespace {

std::string game_dir_text(const Instance& instance) {
  return display_path(std::filesystem::path(instance.game_dir));
}

void serialize_account(const Account& a, JsonTextWriter& w) {
  w.begin_object();
  w.key("name"); w.string(a.name);
  w.key("uuid"); w.string(a.uuid);
  w.key("expires_at"); w.number(a.expires_at);
  w.end_object();
}

void serialize_player_account(const PlayerAccount& a, JsonTextWriter& w) {
  w.begin_object();
  w.key("id"); w.string(a.id);
  w.key("kind"); w.string(a.kind);
  w.key("name"); w.string(a.name);
  w.key("uuid"); w.string(a.uuid);
  w.key("server_url"); w.string(a.server_url);
  w.key("server_name"); w.string(a.server_name);
  w.key("login_name"); w.string(a.login_name);
  w.end_object();
}

// nlohmann::json sorts object keys while ordered_json keeps insertion order, so the same
// assignments yield both the value form and the reply form. Keys and their order must match
// serialize_instance, because the reply dump and the compact writer text are expected to be
// identical.
template <class Json>
Json instance_members(const Instance& i) {
  Json v = Json::object();
  v["id"] = i.id;
  v["name"] = i.name;
  v["version"] = i.version;
  v["loader"] = i.loader;
  v["game_dir"] = game_dir_text(i);
  v["managed"] = i.managed;
  v["memory_mb"] = i.memory_mb;
  if (i.last_played) v["last_played"] = *i.last_played;
  else v["last_played"] = nullptr;
  v["created_at"] = i.created_at;
  v["auto_tolvaren_game"] = i.auto_tolvaren_game;
  return v;
}

}  // namespace

void serialize_instance(const Instance& i, JsonTextWriter& w) {
  w.begin_object();
  w.key("id"); w.string(i.id);
  w.key("name"); w.string(i.name);
  w.key("version"); w.string(i.version);
  w.key("loader"); w.string(i.loader);
  w.key("game_dir"); w.string(game_dir_text(i));
  w.key("managed"); w.boolean(i.managed);
  w.key("memory_mb"); w.number(i.memory_mb);
  // The key goes out before the branch, so either outcome supplies exactly one value for it.
  w.key("last_played");
  if (i.last_played) w.number(*i.last_played);
  else w.null();
  w.key("created_at"); w.number(i.created_at);
  w.key("auto_tolvaren_game"); w.boolean(i.auto_tolvaren_game);
  w.end_object();
}

void serialize_database(const Database& db, JsonTextWriter& w) {
  w.begin_object();
  w.key("settings");
  serialize_settings(db.settings, w);
  w.key("instances");
  w.begin_list();
  for (const auto& i : db.instances) serialize_instance(i, w);
  w.end_list();
  w.key("account");
  if (db.account) serialize_account(*db.account, w);
  else w.null();
  w.key("accounts");
  w.begin_list();
  for (const auto& a : db.accounts) serialize_player_account(a, w);
  w.end_list();
  w.key("active_account_id");
  if (db.active_account_id) w.string(*db.active_account_id);
  else w.null();
  w.key("format_version");
  w.number(db.format_version);
  w.end_object();
}

std::string state_file_text(const Database& db) {
  JsonTextWriter w(JsonLayout::pretty, "  ");
  serialize_database(db, w);
  return w.take();
}

nlohmann::json instance_to_value(const Instance& instance) { return instance_members<nlohmann::json>(instance); }

nlohmann::ordered_json instance_reply_value(const Instance& instance) {
  return instance_members<nlohmann::ordered_json>(instance);
}

}  // namespace quendari::state
