// instance_content on the real executable over the headless command channel.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "install/version_store_test_support.hpp"
#include "tests/fakes/channel_process.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/loopback_http_client.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Everything the program is to read is written under a temporary home before it starts; the test
// then sends one valid and one refused call.
TEST(OptionCommandsOverChannel, InstanceContentRoundTrip) {
  fakes::TempDir home;
  const fs::path data = home.path() / "data" / "app.tolvaren.launcher";
  const fs::path game = home.path() / "game";
  install::testing::write_record(data / "cache", "1.20.1", {{"id", "1.20.1"}});
  // The instance uses this Fabric record, which inherits from 1.20.1; the listing below must name
  // the inherited game version, not the Fabric one.
  install::testing::write_record(data / "cache", "fabric-1.20.1",
                                 {{"id", "fabric-1.20.1"}, {"inheritsFrom", "1.20.1"}, {"libraries", testing::fabric_libraries()}});
  // The content is no jar archive: the file must still be listed, and its .disabled ending shows
  // as enabled being false.
  testing::write_file(game / "mods" / "a.jar.disabled", "not read");
  testing::write_file(game / "options.txt", "fov:0.5\n");
  const json instance = {{"id", "inst"},         {"name", "实例"},        {"version", "fabric-1.20.1"},
                         {"loader", "Fabric"},    {"game_dir", game.string()}, {"managed", true},
                         {"memory_mb", 0},        {"last_played", nullptr},   {"created_at", 1},
                         {"auto_tolvaren_game", false}};
  testing::write_file(data / "state.json",
                      json{{"settings", json::object()}, {"instances", {instance}}, {"format_version", 4}}.dump(2));

  // The child gets the test's own environment with changes: an inherited port is removed so that
  // it cannot steer the child, and the data folder points at the state.json written above.
  auto vars = fakes::current_environment();
  vars.erase("QUENDARI_CHANNEL_PORT");
  vars["HOME"] = home.path().string();
  vars["XDG_DATA_HOME"] = (home.path() / "data").string();
  vars["QUENDARI_CHANNEL"] = "http";
  fakes::ChannelProcess process(vars);
  // The first line the program prints carries its port and token, and the calls below need both.
  auto channel = fakes::parse_channel_line(process.first_line());
  ASSERT_TRUE(channel.has_value());
  const fakes::Headers auth{{"Authorization", "Bearer " + channel->token}};
  auto reply = fakes::http_call(channel->port, "POST", "/invoke/instance_content", auth,
                                            json{{"id", "inst"}, {"kind", "mods"}}.dump());
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto listing = json::parse(reply.body);
  EXPECT_EQ(listing["version"], "1.20.1");
  EXPECT_EQ(listing["mods"], true);
  // The stored fov:0.5 is reported as 90, not as the raw number.
  EXPECT_EQ(listing["video"]["fov"], 90);
  ASSERT_EQ(listing["items"].size(), 1u);
  EXPECT_EQ(listing["items"][0]["name"], "a.jar.disabled");
  EXPECT_EQ(listing["items"][0]["enabled"], false);
  EXPECT_EQ(listing["running"], false);

  auto refused = fakes::http_call(channel->port, "POST", "/invoke/instance_content", auth,
                                              json{{"id", "inst"}, {"kind", "worlds"}}.dump());
  EXPECT_EQ(refused.status, 400);
  // A refused command answers 400 with the message as a bare JSON string.
  EXPECT_EQ(json::parse(refused.body), "未知的内容分类");
}

}  // namespace
}  // namespace quendari::content
