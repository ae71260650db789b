/*
 * Runs the command on a temporary instance with real jars and hand-written cache files. The
 * inventory cache feeds the scan and the update cache feeds the join, so the tests give the two
 * different values to see which one reaches the answer. Stamps are taken from the jars on disk,
 * since a record counts only while its stamp matches.
 */
#include "content/instance_mods_command.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/commands.hpp"
#include "content/content_test_support.hpp"
#include "content/file_stamp.hpp"
#include "platform/headless_app.hpp"

namespace quendari::content {
namespace {

using testing::ContentInstance;
using testing::write_file;

class InstanceMods : public ::testing::Test {
 protected:
  ContentInstance inst;
  platform::HeadlessApp app;

  Result<nlohmann::ordered_json> call(const std::string& id = "inst") {
    state::AppContext ctx{app, inst.state};
    return instance_mods_command(ctx, nlohmann::json{{"id", id}});
  }
  // Has to be called after the jar is written, as the stamp holds its size and time.
  std::string stamp_of(const std::string& name) {
    struct stat own {};
    ::lstat((inst.mods() / name).c_str(), &own);
    return file_stamp(own);
  }
  // Wraps the rows in the object the update cache's reader requires; both keys must be present.
  void write_updates(const std::vector<LocalMod>& rows) {
    std::string text = "{\"checked_at\":5,\"rows\":";
    write_local_mod_list_json(rows, text);
    text += "}";
    write_file(update_cache_path(inst.state->data_dir, "inst"), text);
  }
};

TEST_F(InstanceMods, IsRegisteredAndAnswersEmptyWithoutModsFolder) {
  auto bindings = command_bindings();
  ASSERT_EQ(bindings.size(), 18u);
  EXPECT_EQ(bindings[0].name, "instance_mods");
  auto answer = call();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->dump(), "[]");
  // An unknown instance is refused, unlike a known one without a mods folder, which answers an
  // empty list.
  EXPECT_EQ(call("nope"), fail("找不到这个实例，请刷新列表。"));
}

TEST_F(InstanceMods, JoinsRowsWithTheSameFileAndStamp) {
  inst.jar("a.jar", {{"fabric.mod.json", R"({"id":"a"})"}});
  inst.jar("b.jar", {{"fabric.mod.json", R"({"id":"b"})"}});
  inst.jar("c.jar", {{"fabric.mod.json", R"({"id":"c"})"}});

  // c.jar: the inventory cache knows an update that the update check no longer lists.
  LocalMod cached_c;
  // The jar itself says "c", so "c-cached" in the answer proves that the record came from the
  // inventory cache.
  cached_c.file = "c.jar";
  cached_c.ids = {"c-cached"};
  cached_c.sha1 = std::string(40, 'c');
  cached_c.stamp = stamp_of("c.jar");
  cached_c.update = Update{"old", "PC", "old update"};
  std::string inventory;
  write_local_mod_list_json({cached_c}, inventory);
  write_file(inventory_cache_path(inst.state->data_dir, "inst"), inventory);

  LocalMod first_a;
  first_a.file = "a.jar";
  first_a.ids = {"ignored"};
  first_a.stamp = stamp_of("a.jar");
  first_a.project_id = "PA";
  first_a.version_id = "VA";
  first_a.update = Update{"VA2", "PA", "A 2"};
  first_a.icon_url = "https://cdn.modrinth.com/a.png";
  // A second row with the same file and stamp but another project, to show that the first match
  // wins.
  LocalMod second_a = first_a;
  second_a.project_id = "second";
  LocalMod other_stamp_b;
  other_stamp_b.file = "b.jar";
  // Right name, wrong stamp: this row must not reach b.jar.
  other_stamp_b.stamp = "1:None";
  other_stamp_b.update = Update{"VB2", "PB", "B 2"};
  // This row matches c.jar but has no update, so it must clear the cached "old" one.
  LocalMod c_row;
  c_row.file = "c.jar";
  c_row.stamp = cached_c.stamp;
  c_row.project_id = "PC";
  write_updates({first_a, second_a, other_stamp_b, c_row});

  auto answer = call();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_EQ(answer->size(), 3u);
  const auto& a = (*answer)[0];
  // The identifiers come from the jar; "ignored" in the row is not among the copied fields.
  EXPECT_EQ(a["ids"], nlohmann::json::array({"a"}));
  EXPECT_EQ(a["project_id"], "PA");
  EXPECT_EQ(a["version_id"], "VA");
  EXPECT_EQ(a["update"].dump(), R"({"version_id":"VA2","project_id":"PA","name":"A 2"})");
  EXPECT_EQ(a["icon_url"], "https://cdn.modrinth.com/a.png");
  // No inventory record exists for a.jar, and the command does not hash files, so the field stays
  // empty.
  EXPECT_EQ(a["sha1"], "");
  EXPECT_TRUE((*answer)[1]["update"].is_null());
  EXPECT_TRUE((*answer)[1]["project_id"].is_null());
  const auto& c = (*answer)[2];
  EXPECT_EQ(c["ids"], nlohmann::json::array({"c-cached"}));
  // The join leaves the hash from the inventory cache alone.
  EXPECT_EQ(c["sha1"], std::string(40, 'c'));
  EXPECT_EQ(c["project_id"], "PC");
  EXPECT_TRUE(c["update"].is_null());
  // Keys in the record's order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : c.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "ids", "names", "enabled", "version", "project_id",
                                            "version_id", "sha1", "stamp", "update", "icon_url"}));
}

TEST_F(InstanceMods, AnUnusableUpdateCacheMatchesNothing) {
  // A jar without known metadata is still listed, so there is a record for the row to match.
  inst.jar("a.jar", {{"x.txt", "x"}});
  LocalMod row;
  row.file = "a.jar";
  row.stamp = stamp_of("a.jar");
  row.project_id = "PA";
  std::string text = "{\"checked_at\":5,\"rows\":";
  write_local_mod_list_json({row}, text);
  text += "}";
  // Pads to exactly 4 MiB, where the cache is ignored although its row would match.
  text.append(4 * 1024 * 1024 - text.size(), ' ');
  write_file(update_cache_path(inst.state->data_dir, "inst"), text);
  auto answer = call();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_EQ(answer->size(), 1u);
  EXPECT_TRUE((*answer)[0]["project_id"].is_null());

  // One space fewer brings the file below the limit, and the same row is joined.
  text.pop_back();
  write_file(update_cache_path(inst.state->data_dir, "inst"), text);
  EXPECT_EQ((*call())[0]["project_id"], "PA");
}

}  // namespace
}  // namespace quendari::content
