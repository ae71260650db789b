/*
 * Keeps the fixed list of commands and answers lookups from it. `build_table` writes the rows,
 * with small helpers for the common argument shapes, and `command_table` holds the result as one
 * vector for the life of the program. `find_command` lays a hash index of name views and pointers
 * over that vector, which works because the vector is never changed after it is built. Callers
 * need no set-up step: the first lookup builds the index, which in turn builds the table if nobody
 * has asked for it yet.
 */
#include "app/command_table.hpp"

#include <unordered_map>

namespace quendari::app {
namespace {

// Shorthands for the table rows. State one of them in every row: a row that left it out and had an
// empty `{}` for its arguments would still compile, with the braces taken for this field, and
// would run as a task because that is the first value of `Runs`.
constexpr Runs T = Runs::task;
constexpr Runs N = Runs::at_once;
// Refused by the dispatcher until start-up has loaded the state.
constexpr bool S = true;

// A required argument: leaving it out rejects the call, while an empty string passes, so a handler
// that needs some content has to test for it. The key is stored as a view and not copied. It must
// therefore outlive the table, which the string literals in the rows do. Integer arguments have no
// helper and are written out in full, as in `{"memoryMb", ArgType::u32, true}`.
ArgSpec text(std::string_view key) { return {key, ArgType::text, true}; }
// Optional concerns presence, not type. For `save_settings`, a missing or null `key` passes, but a
// `key` of 5 still rejects the call.
ArgSpec opt_text(std::string_view key) { return {key, ArgType::text, false}; }
// Takes a JSON boolean and nothing that merely resembles one: 1 and "true" are both refused.
ArgSpec flag(std::string_view key) { return {key, ArgType::boolean, true}; }
ArgSpec opt_flag(std::string_view key) { return {key, ArgType::boolean, false}; }
// Each item must be text, but the list may be empty, so a handler that needs at least one entry
// has to check the length itself.
ArgSpec texts(std::string_view key) { return {key, ArgType::text_list, true}; }
// An empty `{}` passes whatever fields the handler needs, so a missing field inside the record has
// to be caught there.
ArgSpec record(std::string_view key) { return {key, ArgType::object, true}; }
// Unlike `texts`, this does not look at the items: `[1, null]` would pass for `themes`, and the
// handler has to deal with it.
ArgSpec records(std::string_view key) { return {key, ArgType::list, true}; }
// The check does not fill in a default, so the handler may meet an absent key, a null or a list,
// and must treat the first two alike.
ArgSpec opt_records(std::string_view key) { return {key, ArgType::list, false}; }

// Each row reads name, owner, way of running, arguments and, optionally, the need for loaded
// state. Names must be unique, because the index keeps the first of two equal names and the second
// row could not be found. The order of the arguments decides which problem is reported: if
// `delete_world` gets neither key, the answer speaks of `id` and not of `name`. A row without `S`
// is not held back during start-up, so its handler must not take the state for granted.
std::vector<CommandSpec> build_table() {
  // The section headings do not set the owner: `provider_test` stands under network and belongs to
  // the assistant. A new or removed row also changes the totals that the table's test expects.
  return {
      // application shell
      {"cancel_job", Owner::app, N, {text("id")}, S},
      {"open_product_website", Owner::app, N, {}},
      // network
      {"instance_list", Owner::install, N, {}, S},
      {"provider_test", Owner::assistant, T, {}, S},
      {"save_settings", Owner::app, T, {record("settings"), opt_text("key")}, S},
      {"snapshot", Owner::app, T, {}, S},
      {"versions", Owner::install, T, {}, S},
      {"versions_cached", Owner::install, N, {}},
      // versions, instances and installation
      {"archive_instance", Owner::install, N, {text("id")}},
      {"delete_instance", Owner::install, T, {text("id"), text("confirmationPath")}},
      {"import_instance", Owner::install, N, {text("path"), text("version"), text("name")}},
      {"install_instance", Owner::install, T, {text("name"), text("version"), text("loader")}},
      {"list_java_installations", Owner::install, T, {opt_flag("refresh")}, S},
      {"offline_launcher", Owner::install, N, {text("id")}},
      {"open_instance", Owner::install, N, {text("id")}},
      {"restore_instance", Owner::install, N, {text("id")}},
      {"scan_import", Owner::install, N, {text("path")}},
      {"update_instance", Owner::install, T,
       {text("id"), text("name"), {"memoryMb", ArgType::u32, true}, opt_flag("autoTolvarenGame")}},
      // accounts and skins
      {"add_offline_account", Owner::accounts, T, {text("name")}, S},
      {"begin_login", Owner::accounts, T, {}, S},
      {"cancel_external_login", Owner::accounts, N, {text("loginId")}},
      {"delete_player_account", Owner::accounts, T, {text("id")}, S},
      {"external_account_login", Owner::accounts, T, {text("server"), text("username"), text("password"), opt_text("targetId")}, S},
      {"open_login_page", Owner::accounts, N, {}},
      {"poll_login", Owner::accounts, T, {}, S},
      {"save_external_account", Owner::accounts, T, {text("loginId"), text("profile")}, S},
      {"select_player_account", Owner::accounts, T, {text("id")}, S},
      {"sign_out", Owner::accounts, N, {}, S},
      {"skin_download", Owner::accounts, T, {text("player")}, S},
      {"skin_export", Owner::accounts, T, {text("path")}, S},
      {"skin_import", Owner::accounts, T, {text("path")}, S},
      {"skin_library", Owner::accounts, T, {}, S},
      {"skin_library_apply", Owner::accounts, T, {opt_text("id"), text("accountId")}, S},
      {"skin_library_download", Owner::accounts, T, {text("player")}, S},
      {"skin_library_export", Owner::accounts, T, {text("id"), text("path")}, S},
      {"skin_library_import", Owner::accounts, T, {text("path")}, S},
      {"skin_library_remove", Owner::accounts, T, {text("id")}, S},
      {"skin_library_update", Owner::accounts, T, {text("id"), text("name"), text("model")}, S},
      {"skin_model", Owner::accounts, T, {text("model")}, S},
      {"skin_profile", Owner::accounts, N, {}, S},
      {"skin_reset", Owner::accounts, T, {}, S},
      // mods and instance content
      {"content_catalog_inventory", Owner::content, N, {text("id"), text("kind")}},
      {"content_import", Owner::content, T, {text("id"), text("kind"), texts("paths")}},
      {"content_open", Owner::content, T, {text("id"), text("kind"), opt_text("name")}},
      {"content_toggle", Owner::content, T, {text("id"), text("kind"), text("name"), flag("on")}},
      {"instance_content", Owner::content, T, {text("id"), text("kind")}},
      {"instance_mod_icons", Owner::content, T, {text("id"), texts("files")}, S},
      {"instance_mod_update", Owner::content, T, {text("id"), text("name")}, S},
      {"instance_mods", Owner::content, T, {text("id")}, S},
      {"mod_catalog_install", Owner::content, T, {text("id"), text("project"), opt_text("kind")}},
      {"mod_catalog_inventory", Owner::content, N, {text("id")}},
      {"mod_catalog_recommend", Owner::content, T, {text("id")}},
      {"mod_catalog_search", Owner::content, T, {record("filter")}},
      {"mod_icons_cached", Owner::content, T, {texts("sources")}, S},
      {"mod_icons_refresh", Owner::content, T, {texts("sources")}, S},
      {"modrinth_install", Owner::content, T, {text("id"), text("kind"), text("query"), opt_text("project")}},
      {"modrinth_search", Owner::content, T, {text("query"), text("kind")}},
      {"pack_icons", Owner::content, T, {text("id"), text("kind"), texts("names")}, S},
      {"video_presets", Owner::content, N, {}},
      {"video_save_settings", Owner::content, T, {text("id"), record("video"), opt_text("preset")}},
      // game launch and diagnostics
      {"game_error_ack", Owner::launch, N, {text("token")}, S},
      {"game_error_ai", Owner::launch, T, {text("token"), text("requestId")}},
      {"game_error_pending", Owner::launch, N, {}, S},
      {"import_java_agent", Owner::launch, T, {text("id"), text("source")}},
      {"instance_launch_options", Owner::launch, N, {text("id")}},
      {"launch_instance", Owner::launch, T, {text("id"), opt_text("requestId")}},
      {"read_logs", Owner::launch, N, {text("id")}},
      {"save_launch_options", Owner::launch, T, {text("id"), record("options")}},
      {"stop_instance", Owner::launch, N, {text("id")}},
      // worlds
      {"delete_screenshot", Owner::worlds, T, {text("id"), text("name")}, S},
      {"delete_world", Owner::worlds, T, {text("id"), text("name")}, S},
      {"list_trash", Owner::worlds, T, {}, S},
      {"list_worlds", Owner::worlds, T, {text("id")}, S},
      {"move_world", Owner::worlds, T, {text("id"), text("name"), text("destination")}, S},
      {"restore_trash", Owner::worlds, T, {text("id")}, S},
      {"save_world_rules", Owner::worlds, T, {text("id"), text("name"), record("changes")}, S},
      {"world_export_info", Owner::worlds, T, {text("id"), text("name")}, S},
      {"world_export_preview", Owner::worlds, T,
       {text("id"), text("name"), text("dimensionId"), {"centerX", ArgType::i32, true},
        {"centerZ", ArgType::i32, true}, {"span", ArgType::u32, true}}},
      {"world_export_start", Owner::worlds, T, {record("request")}},
      {"world_import_inspect", Owner::worlds, T, {text("source")}},
      {"world_import_start", Owner::worlds, T, {record("request")}},
      // instance import and file drop
      {"drop_discard", Owner::import, N, {texts("tokens")}},
      {"drop_inspect", Owner::import, T, {text("path")}, S},
      {"drop_install_jars", Owner::import, T, {texts("tokens"), text("id"), flag("allowUnknown")}, S},
      {"drop_install_pack", Owner::import, T, {text("token")}, S},
      {"import_external_instances", Owner::import, T, {record("request")}, S},
      {"scan_external_instances", Owner::import, T, {opt_text("source")}, S},
      // schematics
      {"schematic_delete", Owner::schematics, T, {text("id"), text("name")}},
      {"schematic_import", Owner::schematics, T, {text("id"), texts("paths")}},
      {"schematic_list", Owner::schematics, T, {text("id")}},
      {"schematic_preview", Owner::schematics, T, {text("id"), text("name"), flag("precise")}},
      {"schematic_thumbnail", Owner::schematics, T, {text("id"), text("name")}},
      // multiplayer and connectivity
      {"game_bridge_add_server", Owner::multiplayer, T, {text("id"), text("ip"), opt_text("name")}},
      {"game_bridge_close_lan", Owner::multiplayer, T, {text("id")}},
      {"game_bridge_events", Owner::multiplayer, T, {text("id"), {"since", ArgType::u64, false}}},
      {"game_bridge_health", Owner::multiplayer, T, {text("id")}},
      {"game_bridge_open_lan", Owner::multiplayer, T, {text("id")}},
      {"game_bridge_state", Owner::multiplayer, T, {text("id")}},
      {"game_bridge_status", Owner::multiplayer, T, {text("id")}},
      {"minecraft_server_status", Owner::multiplayer, T, {text("address")}},
      {"multiplayer_cancel_join", Owner::multiplayer, N, {text("id")}},
      {"multiplayer_join", Owner::multiplayer, T, {text("id"), text("code")}},
      {"multiplayer_network", Owner::multiplayer, T, {flag("skipRelay")}},
      {"multiplayer_recommend", Owner::multiplayer, T, {text("id"), text("mode"), {"latencyMs", ArgType::u64, false}}, S},
      {"multiplayer_sessions", Owner::multiplayer, N, {}},
      {"multiplayer_start", Owner::multiplayer, T, {record("request")}, S},
      {"multiplayer_stop", Owner::multiplayer, T, {text("id")}},
      {"p2p_network", Owner::multiplayer, T, {}},
      {"terracotta_status", Owner::multiplayer, N, {}},
      // cloud backup
      {"backup_delete", Owner::backup, T, {text("id")}},
      {"backup_device", Owner::backup, N, {}},
      {"backup_enroll", Owner::backup, T, {text("url"), opt_text("code")}},
      {"backup_index", Owner::backup, T, {}},
      {"backup_restore", Owner::backup, T, {text("instance"), text("id")}},
      {"backup_start", Owner::backup, T, {text("instance"), text("world")}},
      {"backup_worlds", Owner::backup, N, {}},
      // software update
      {"cancel_software_update", Owner::update, N, {}, S},
      {"check_software_update", Owner::update, T, {}, S},
      {"install_software_update", Owner::update, T, {}, S},
      {"software_update_state", Owner::update, N, {}, S},
      // themes and desktop integration
      {"export_theme", Owner::themes, N, {text("path"), text("content")}},
      {"repair_macos_dock_branding", Owner::themes, T, {}},
      {"theme_background_image", Owner::themes, T, {text("id")}, S},
      {"theme_background_import", Owner::themes, T, {text("image"), texts("keepAssets")}, S},
      {"theme_library", Owner::themes, N, {}, S},
      {"theme_sync_library", Owner::themes, T, {text("selected"), records("themes")}, S},
      {"touch_bar_update", Owner::themes, T, {records("buttons")}},
      // assistant and automation
      {"ask_assistant", Owner::assistant, T, {text("prompt"), text("requestId"), opt_records("history")}},
      {"automation_tree", Owner::assistant, N, {}, S},
      {"discard_plan", Owner::assistant, N, {text("id")}},
      {"execute_plan", Owner::assistant, T, {text("id"), flag("automatic")}},
      {"install_java", Owner::assistant, T, {}, S},
      {"open_privacy_settings", Owner::assistant, N, {}},
      {"permission_status", Owner::assistant, N, {}},
      {"select_plan_instance", Owner::assistant, N, {text("id"), text("instanceId")}},
  };
}

}  // namespace

// Returns the same vector on every call. Its elements keep their addresses because nothing adds to
// it or moves it, so a caller may hold on to a pointer or reference to a row without owning it.
const std::vector<CommandSpec>& command_table() {
  // Built on first use, so the table is ready even if a static initialiser elsewhere asks for it.
  // The language makes this first construction safe between threads, and afterwards the vector is
  // only read.
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

// The returned views point to string literals and stay valid for the whole run. A new `Owner`
// needs a case here, or its commands would get an empty folder name.
std::string_view owner_folder(Owner owner) {
  switch (owner) {
    case Owner::app: return "app";
    case Owner::state: return "state";
    case Owner::install: return "install";
    case Owner::accounts: return "accounts";
    case Owner::content: return "content";
    case Owner::launch: return "launch";
    case Owner::worlds: return "worlds";
    case Owner::import: return "import";
    case Owner::schematics: return "schematics";
    case Owner::multiplayer: return "multiplayer";
    case Owner::backup: return "backup";
    case Owner::update: return "update";
    case Owner::themes: return "themes";
    case Owner::assistant: return "assistant";
  }
  // Reached only by a value that matches no case. As the switch has no `default`, compilers that
  // warn about unhandled enumerators can point out a forgotten one.
  return "";
}

// The result points into the table and is not to be freed. An unknown name gives null, so callers
// must test the pointer before reading the row.
const CommandSpec* find_command(std::string_view name) {
  // The lambda runs once, on the first lookup. The finished map is const, so later lookups from
  // several threads need no lock.
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> map;
    // The loop must bind by reference: with a copy, `&spec` would point to a loop variable that is
    // gone after each pass. The keys are views of the names in the rows, so no text is copied.
    // `emplace` leaves an existing entry alone, which is why the first of two equal names would
    // win.
    for (const auto& spec : command_table()) map.emplace(spec.name, &spec);
    return map;
  }();
  // The name is hashed as a view, so the lookup builds no string, and the caller's text need only
  // last for this call.
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace quendari::app
