/*
 * Pins the command table against unintended changes. One test walks all rows for unique names, the
 * index and the totals; the others sample lookups, argument keys and the way of running. The
 * expected values are written out by hand rather than derived from the table, so a deliberate
 * change to it has to be repeated here.
 */
#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace quendari::app {
namespace {

TEST(CommandTable, HoldsEveryNameOnceWithItsOwnerAndWayOfRunning) {
  const auto& table = command_table();
  // The totals hang together: 96 tasks and 39 at once make 135, and so do the counts by owner
  // below. A new row changes the size, one of the two and one owner.
  ASSERT_EQ(table.size(), 135u);
  std::set<std::string_view> names;
  std::map<std::string_view, int> per_owner;
  int tasks = 0;
  int at_once = 0;
  for (const auto& spec : table) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    ++per_owner[owner_folder(spec.owner)];
    (spec.runs == Runs::task ? tasks : at_once)++;
    // Compares addresses, not contents: the index must lead to the table's own row, and an equal
    // copy would fail.
    EXPECT_EQ(find_command(spec.name), &spec);
  }
  EXPECT_EQ(tasks, 96);
  EXPECT_EQ(at_once, 39);
  const std::map<std::string_view, int> expected_owners{
      {"app", 4},  {"install", 13},     {"accounts", 23}, {"content", 19},
      {"launch", 9},  {"worlds", 12}, {"import", 6},      {"schematics", 5}, {"multiplayer", 17},
      {"backup", 7},  {"update", 4}, {"themes", 7},       {"assistant", 9}};
  // An owner gets an entry only when a row names it, so a row under an owner not listed here fails
  // the comparison too.
  EXPECT_EQ(per_owner, expected_owners);
}

TEST(CommandTable, LooksNamesUpExactly) {
  EXPECT_NE(find_command("snapshot"), nullptr);
  // Near misses in case and spacing, the empty name and a name of another form must all find
  // nothing, which shows that lookup does not trim or fold.
  for (const char* name : {"Snapshot", "snapshot ", " snapshot", "SNAPSHOT", "", "plugin:event|listen"})
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
}

// Writes a command's keys as one string, with `?` after the optional ones, such as
// `settings,key?`. An unknown name gives `<unknown>`, so it cannot pass for a command without
// arguments, which gives an empty string.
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
  // These rows belong to several owners, so running at once is not tied to the `app` owner.
  for (const char* name : {"game_error_ack", "game_error_pending", "multiplayer_sessions", "backup_device",
                           "cancel_job", "instance_list", "open_product_website"}) {
    const CommandSpec* spec = find_command(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->runs, Runs::at_once) << name;
  }
  EXPECT_EQ(find_command("snapshot")->runs, Runs::task);
  EXPECT_EQ(find_command("game_error_ack")->owner, Owner::launch);
  EXPECT_EQ(find_command("multiplayer_sessions")->owner, Owner::multiplayer);
  EXPECT_EQ(find_command("backup_device")->owner, Owner::backup);
}

}  // namespace
}  // namespace quendari::app
