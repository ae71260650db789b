#include "app/command_table.hpp"

#include <unordered_map>

namespace quendari::app {
namespace {

constexpr Runs T = Runs::task;
constexpr Runs N = Runs::at_once;

ArgSpec text(std::string_view key) { return {key, ArgType::text, true}; }
ArgSpec opt_text(std::string_view key) { return {key, ArgType::text, false}; }
ArgSpec flag(std::string_view key) { return {key, ArgType::boolean, true}; }
ArgSpec opt_flag(std::string_view key) { return {key, ArgType::boolean, false}; }
ArgSpec texts(std::string_view key) { return {key, ArgType::text_list, true}; }
ArgSpec record(std::string_view key) { return {key, ArgType::object, true}; }
ArgSpec opt_record(std::string_view key) { return {key, ArgType::object, false}; }
ArgSpec records(std::string_view key) { return {key, ArgType::list, true}; }
ArgSpec opt_records(std::string_view key) { return {key, ArgType::list, false}; }

std::vector<CommandSpec> build_table() {
  return {
      // 1: application shell
      {"cancel_job", 1, N, {text("id")}},
      {"open_product_website", 1, N, {}},
      // 2: network
      {"instance_list", 2, N, {}},
      {"provider_test", 2, T, {}},
      {"save_settings", 2, T, {record("settings"), opt_text("key")}},
      {"snapshot", 2, T, {}},
      {"versions", 2, T, {}},
      {"versions_cached", 2, N, {}},
      // 3: versions, instances and installation
      {"archive_instance", 3, N, {text("id")}},
      {"delete_instance", 3, T, {text("id"), text("confirmationPath")}},
      {"import_instance", 3, N, {text("path"), text("version"), text("name")}},
      {"install_instance", 3, T, {text("name"), text("version"), text("loader")}},
      {"list_java_installations", 3, T, {opt_flag("refresh")}},
      {"offline_launcher", 3, N, {text("id")}},
      {"open_instance", 3, N, {text("id")}},
      {"restore_instance", 3, N, {text("id")}},
      {"scan_import", 3, N, {text("path")}},
      {"update_instance", 3, T,
       {text("id"), text("name"), {"memoryMb", ArgType::u32, true}, opt_flag("autoTolvarenGame")}},
      // 4: accounts and skins
      {"add_offline_account", 4, T, {text("name")}},
      {"begin_login", 4, T, {}},
      {"cancel_external_login", 4, N, {text("loginId")}},
      {"delete_player_account", 4, T, {text("id")}},
      {"external_account_login", 4, T, {text("server"), text("username"), text("password"), opt_text("targetId")}},
      {"open_login_page", 4, N, {}},
      {"poll_login", 4, T, {}},
      {"save_external_account", 4, T, {text("loginId"), text("profile")}},
      {"select_player_account", 4, T, {text("id")}},
      {"sign_out", 4, N, {}},
      {"skin_download", 4, T, {text("player")}},
      {"skin_export", 4, T, {text("path")}},
      {"skin_import", 4, T, {text("path")}},
      {"skin_library", 4, T, {}},
      {"skin_library_apply", 4, T, {opt_text("id"), text("accountId")}},
      {"skin_library_download", 4, T, {text("player")}},
      {"skin_library_export", 4, T, {text("id"), text("path")}},
      {"skin_library_import", 4, T, {text("path")}},
      {"skin_library_remove", 4, T, {text("id")}},
      {"skin_library_update", 4, T, {text("id"), text("name"), text("model")}},
      {"skin_model", 4, T, {text("model")}},
      {"skin_profile", 4, N, {}},
      {"skin_reset", 4, T, {}},
      // 5: mods and instance content
      {"content_catalog_inventory", 5, N, {text("id"), text("kind")}},
      {"content_import", 5, T, {text("id"), text("kind"), texts("paths")}},
      {"content_open", 5, T, {text("id"), text("kind"), opt_text("name")}},
      {"content_toggle", 5, T, {text("id"), text("kind"), text("name"), flag("on")}},
      {"instance_content", 5, T, {text("id"), text("kind")}},
      {"instance_mod_icons", 5, T, {text("id"), texts("files")}},
      {"instance_mod_update", 5, T, {text("id"), text("name")}},
      {"instance_mods", 5, T, {text("id")}},
      {"mod_catalog_install", 5, T, {text("id"), text("project"), opt_text("kind")}},
      {"mod_catalog_inventory", 5, N, {text("id")}},
      {"mod_catalog_recommend", 5, T, {text("id")}},
      {"mod_catalog_search", 5, T, {record("filter")}},
      {"mod_icons_cached", 5, T, {texts("sources")}},
      {"mod_icons_refresh", 5, T, {texts("sources")}},
      {"modrinth_install", 5, T, {text("id"), text("kind"), text("query"), opt_text("project")}},
      {"modrinth_search", 5, T, {text("query"), text("kind")}},
      {"pack_icons", 5, T, {text("id"), text("kind"), texts("names")}},
      {"video_presets", 5, N, {}},
      {"video_save_settings", 5, T, {text("id"), opt_record("video"), opt_text("preset")}},
      // 6: game launch and diagnostics
      {"game_error_ack", 6, N, {text("token")}},
      {"game_error_ai", 6, T, {text("token"), text("requestId")}},
      {"game_error_pending", 6, N, {}},
      {"import_java_agent", 6, T, {text("id"), text("source")}},
      {"instance_launch_options", 6, N, {text("id")}},
      {"launch_instance", 6, T, {text("id"), opt_text("requestId")}},
      {"read_logs", 6, N, {text("id")}},
      {"save_launch_options", 6, T, {text("id"), record("options")}},
      {"stop_instance", 6, N, {text("id")}},
      // 7: worlds
      {"delete_screenshot", 7, T, {text("id"), text("name")}},
      {"delete_world", 7, T, {text("id"), text("name")}},
      {"list_trash", 7, N, {}},
      {"list_worlds", 7, N, {text("id")}},
      {"move_world", 7, T, {text("id"), text("name"), text("destination")}},
      {"restore_trash", 7, T, {text("id")}},
      {"save_world_rules", 7, T, {text("id"), text("name"), record("changes")}},
      {"world_export_info", 7, T, {text("id"), text("name")}},
      {"world_export_preview", 7, T,
       {text("id"), text("name"), text("dimensionId"), {"centerX", ArgType::i32, true},
        {"centerZ", ArgType::i32, true}, {"span", ArgType::u32, true}}},
      {"world_export_start", 7, T, {record("request")}},
      {"world_import_inspect", 7, T, {text("source")}},
      {"world_import_start", 7, T, {record("request")}},
      // 8: instance import and file drop
      {"drop_discard", 8, N, {texts("tokens")}},
      {"drop_inspect", 8, T, {text("path")}},
      {"drop_install_jars", 8, T, {texts("tokens"), text("id"), flag("allowUnknown")}},
      {"drop_install_pack", 8, T, {text("token")}},
      {"import_external_instances", 8, T, {record("request")}},
      {"scan_external_instances", 8, T, {opt_text("source")}},
      // 9: schematics
      {"schematic_delete", 9, T, {text("id"), text("name")}},
      {"schematic_import", 9, T, {text("id"), texts("paths")}},
      {"schematic_list", 9, T, {text("id")}},
      {"schematic_preview", 9, T, {text("id"), text("name"), flag("precise")}},
      {"schematic_thumbnail", 9, T, {text("id"), text("name")}},
      // 10: multiplayer and connectivity
      {"game_bridge_add_server", 10, T, {text("id"), text("ip"), opt_text("name")}},
      {"game_bridge_close_lan", 10, T, {text("id")}},
      {"game_bridge_events", 10, T, {text("id"), {"since", ArgType::u64, false}}},
      {"game_bridge_health", 10, T, {text("id")}},
      {"game_bridge_open_lan", 10, T, {text("id")}},
      {"game_bridge_state", 10, T, {text("id")}},
      {"game_bridge_status", 10, T, {text("id")}},
      {"minecraft_server_status", 10, T, {text("address")}},
      {"multiplayer_cancel_join", 10, N, {text("id")}},
      {"multiplayer_join", 10, T, {text("id"), text("code")}},
      {"multiplayer_network", 10, T, {flag("skipRelay")}},
      {"multiplayer_recommend", 10, T, {text("id"), text("mode"), {"latencyMs", ArgType::u64, false}}},
      {"multiplayer_sessions", 10, N, {}},
      {"multiplayer_start", 10, T, {record("request")}},
      {"multiplayer_stop", 10, T, {text("id")}},
      {"p2p_network", 10, T, {}},
      {"terracotta_status", 10, N, {}},
      // 11: cloud backup
      {"backup_delete", 11, T, {text("id")}},
      {"backup_device", 11, N, {}},
      {"backup_enroll", 11, T, {text("url"), opt_text("code")}},
      {"backup_index", 11, T, {}},
      {"backup_restore", 11, T, {text("instance"), text("id")}},
      {"backup_start", 11, T, {text("instance"), text("world")}},
      {"backup_worlds", 11, N, {}},
      // 12: software update
      {"cancel_software_update", 12, N, {}},
      {"check_software_update", 12, T, {}},
      {"install_software_update", 12, T, {}},
      {"software_update_state", 12, N, {}},
      // 13: themes and desktop integration
      {"export_theme", 13, N, {text("path"), text("content")}},
      {"repair_macos_dock_branding", 13, T, {}},
      {"theme_background_image", 13, T, {text("id")}},
      {"theme_background_import", 13, T, {text("image"), texts("keepAssets")}},
      {"theme_library", 13, N, {}},
      {"theme_sync_library", 13, T, {text("selected"), records("themes")}},
      {"touch_bar_update", 13, T, {records("buttons")}},
      // 14: assistant and automation
      {"ask_assistant", 14, T, {text("prompt"), text("requestId"), opt_records("history")}},
      {"automation_tree", 14, N, {}},
      {"discard_plan", 14, N, {text("id")}},
      {"execute_plan", 14, T, {text("id"), flag("automatic")}},
      {"install_java", 14, T, {}},
      {"open_privacy_settings", 14, N, {}},
      {"permission_status", 14, N, {}},
      {"select_plan_instance", 14, N, {text("id"), text("instanceId")}},
  };
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> map;
    for (const auto& spec : command_table()) map.emplace(spec.name, &spec);
    return map;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace quendari::app
