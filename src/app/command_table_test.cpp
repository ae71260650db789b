#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace quendari::app {
namespace {

TEST(CommandTable, HoldsEveryNameOnceWithItsOwnerAndWayOfRunning) {
  const auto& table = command_table();
  ASSERT_EQ(table.size(), 135u);
  std::set<std::string_view> names;
  std::map<int, int> per_owner;
  int tasks = 0;
  int at_once = 0;
  for (const auto& spec : table) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    ++per_owner[spec.owner];
    (spec.runs == Runs::task ? tasks : at_once)++;
    EXPECT_EQ(find_command(spec.name), &spec);
  }
  EXPECT_EQ(tasks, 96);
  EXPECT_EQ(at_once, 39);
  const std::map<int, int> expected_owners{{1, 2},  {2, 6},  {3, 10}, {4, 23}, {5, 19}, {6, 9},  {7, 12},
                                           {8, 6},  {9, 5},  {10, 17}, {11, 7}, {12, 4}, {13, 7}, {14, 8}};
  EXPECT_EQ(per_owner, expected_owners);
}

TEST(CommandTable, LooksNamesUpExactly) {
  EXPECT_NE(find_command("snapshot"), nullptr);
  for (const char* name : {"Snapshot", "snapshot ", " snapshot", "SNAPSHOT", "", "plugin:event|listen"})
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
}

std::string keys_of(std::string_view name) {
  const CommandSpec* spec = find_command(name);
  if (!spec) return "<unknown>";
  std::string out;
  for (const auto& arg : spec->args) {
    if (!out.empty()) out += ",";
    out += std::string(arg.key) + (arg.required ? "" : "?");
  }
  return out;
}

TEST(CommandTable, ArgumentKeysInParameterOrder) {
  const std::map<std::string, std::string> cases{
      {"cancel_job", "id"},
      {"instance_list", ""},
      {"save_settings", "settings,key?"},
      {"delete_instance", "id,confirmationPath"},
      {"update_instance", "id,name,memoryMb,autoTolvarenGame?"},
      {"external_account_login", "server,username,password,targetId?"},
      {"skin_library_apply", "id?,accountId"},
      {"launch_instance", "id,requestId?"},
      {"world_export_preview", "id,name,dimensionId,centerX,centerZ,span"},
      {"drop_install_jars", "tokens,id,allowUnknown"},
      {"multiplayer_recommend", "id,mode,latencyMs?"},
      {"game_bridge_add_server", "id,ip,name?"},
      {"backup_enroll", "url,code?"},
      {"theme_background_import", "image,keepAssets"},
      {"ask_assistant", "prompt,requestId,history?"},
      {"select_plan_instance", "id,instanceId"},
      {"read_logs", "id"},
      {"game_error_ack", "token"},
      {"multiplayer_sessions", ""},
      {"backup_device", ""},
  };
  for (const auto& [name, keys] : cases) EXPECT_EQ(keys_of(name), keys) << name;
}

TEST(CommandTable, DispatcherOwnCommandsRunAtOnce) {
  for (const char* name : {"game_error_ack", "game_error_pending", "multiplayer_sessions", "backup_device",
                           "cancel_job", "instance_list", "open_product_website"}) {
    const CommandSpec* spec = find_command(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->runs, Runs::at_once) << name;
  }
  EXPECT_EQ(find_command("snapshot")->runs, Runs::task);
  EXPECT_EQ(find_command("game_error_ack")->owner, 6);
  EXPECT_EQ(find_command("multiplayer_sessions")->owner, 10);
  EXPECT_EQ(find_command("backup_device")->owner, 11);
}

}  // namespace
}  // namespace quendari::app
