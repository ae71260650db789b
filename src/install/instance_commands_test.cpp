/*
 * Calls the command handlers directly with JSON arguments and checks their replies and their
 * effect on the stored list. Opening a folder is made visible by a small script that takes the
 * place of the desktop opener and writes its arguments to a file, which the tests wait for and
 * read.
 */
#include "install/instance_commands.hpp"

#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "install/instance_test_support.hpp"
#include "install/java_test_support.hpp"
#include "install/offline_scripts.hpp"
#include "platform/desktop_open.hpp"
#include "platform/headless_app.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::InstanceData;

// Sets up a data folder, an app without a window and a context that joins them.
class InstanceCommands : public ::testing::Test {
 protected:
  InstanceCommands() {
    // The script writes to a temporary name and then renames it, so a reader that finds the file
    // finds it complete.
    testing::write_script(opener, "printf '%s\\n' \"$@\" > '" + (data.dir / "opened.tmp").string() + "'; mv '" +
                                      (data.dir / "opened.tmp").string() + "' '" + opened().string() + "'");
    platform::set_desktop_opener(opener.string());
  }
  ~InstanceCommands() override {
    // The opener and the script executable are set outside the fixture's objects, so both are put
    // back for later tests.
    platform::set_desktop_opener("xdg-open");
    set_script_executable_for_test({});
  }
  fs::path opened() const { return data.dir / "opened"; }
  std::string wait_opened() const {
    // The opener may run after the handler has returned, so this polls up to 400 times at 25 ms,
    // about 10 seconds.
    for (int i = 0; i < 400 && !fs::exists(opened()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return testing::read_bytes(opened());
  }
  state::AppContext& ctx() { return context; }

  // Members are built in this order: the opener path and the context both use `data`, so it has to
  // come first.
  InstanceData data;
  platform::HeadlessApp app;
  fs::path opener = data.dir / "opener";
  state::AppContext context{app, data.state};
};

TEST_F(InstanceCommands, BindingsNameEachCommandOnce) {
  std::set<std::string_view> names;
  // The set removes repeated names, so this checks which commands are present.
  for (const auto& binding : instance_command_bindings()) names.insert(binding.name);
  EXPECT_EQ(names, (std::set<std::string_view>{"update_instance", "archive_instance", "restore_instance",
                                               "open_instance", "scan_import", "import_instance",
                                               "offline_launcher", "delete_instance", "install_instance"}));
}

TEST_F(InstanceCommands, HandlersAnswerTheirValues) {
  auto instance = data.add_managed("Quilt");
  // The spaces around the name are trimmed before saving, and a null flag is accepted.
  EXPECT_EQ(update_instance_command(ctx(), {{"id", instance.id}, {"name", " 新 "}, {"memoryMb", 1024},
                                            {"autoTolvarenGame", nullptr}}),
            nlohmann::ordered_json(""));
  EXPECT_EQ(data.saved()[0].name, "新");
  EXPECT_EQ(update_instance_command(ctx(), {{"id", instance.id}, {"name", "n"}, {"memoryMb", -1}}).has_value(), false);
  EXPECT_EQ(update_instance_command(ctx(), {{"id", instance.id}, {"name", "n"}}),
            fail("command update_instance missing required key memoryMb"));

  ASSERT_EQ(open_instance_command(ctx(), {{"id", instance.id}}), nlohmann::ordered_json(nullptr));
  EXPECT_EQ(wait_opened(), instance.game_dir + "\n");
  // The old file has to go, or the next wait would return at once with the first folder's path.
  fs::remove(opened());

  set_script_executable_for_test("/opt/quendari/quendari");
  auto script = offline_launcher_command(ctx(), {{"id", instance.id}});
  ASSERT_TRUE(script.has_value()) << script.error();
  EXPECT_EQ(*script, nlohmann::ordered_json((data.data() / "launch-scripts" / (instance.id + ".sh")).string()));
  // The reply names the script, but the folder that holds it is what gets opened.
  EXPECT_EQ(wait_opened(), (data.data() / "launch-scripts").string() + "\n");

  ASSERT_EQ(archive_instance_command(ctx(), {{"id", instance.id}}), nlohmann::ordered_json(nullptr));
  ASSERT_EQ(restore_instance_command(ctx(), {{"id", instance.id}}), nlohmann::ordered_json(nullptr));
  // Deletion has to repeat the exact game folder as confirmation.
  ASSERT_EQ(delete_instance_command(ctx(), {{"id", instance.id}, {"confirmationPath", instance.game_dir}}),
            nlohmann::ordered_json(nullptr));
  EXPECT_TRUE(data.saved().empty());
}

TEST_F(InstanceCommands, ImportThroughTheHandlers) {
  const fs::path game = data.dir / "game";
  testing::write_record(game, "1.20.1", {{"id", "1.20.1"}});
  auto scan = scan_import_command(ctx(), {{"path", game.string()}});
  ASSERT_TRUE(scan.has_value()) << scan.error();
  // The two texts match only if the keys come in the same order. Plain json sorts its keys, so
  // "path" comes before "versions".
  EXPECT_EQ(scan->dump(), json({{"path", game.string()}, {"versions", {"1.20.1"}}}).dump());
  // The path is taken from the scan's reply, as a client would do it.
  auto imported = import_instance_command(ctx(), {{"path", (*scan)["path"]}, {"version", "1.20.1"}, {"name", "旧"}});
  ASSERT_TRUE(imported.has_value()) << imported.error();
  EXPECT_EQ((*imported)["game_dir"], game.string());
  EXPECT_EQ((*imported)["managed"], false);
  // Compares sizes by way of two lists of empty strings: the reply must have ten members.
  EXPECT_EQ(std::vector<std::string>((*imported).size(), ""), std::vector<std::string>(10, ""));
}

}  // namespace
}  // namespace quendari::install
