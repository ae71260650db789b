/*
 * Runs the delete command through a fixture and checks both its answer and the files left on disk.
 * Tests write real files into the instance's folder, call remove and compare the exact message.
 * The last test also pins an order: an unknown instance is reported before a running game.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "worlds/management_commands.hpp"
#include "worlds/management_test_support.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;
using nlohmann::json;

class Screenshots : public ::testing::Test {
 protected:
  fs::path shots() const { return f.game_dir / "screenshots"; }
  // The id defaults to the fixture's instance, so a test passes one only to name an instance that
  // isn't there.
  Result<nlohmann::ordered_json> remove(const std::string& name, const std::string& id = "inst") {
    return f.call(delete_screenshot_command, json{{"id", id}, {"name", name}});
  }
  WorldsFixture f;
};

TEST_F(Screenshots, PicturesOfAnyCaseAreDeleted) {
  for (const char* name : {"2024-01-01_10.00.00.PNG", "a.jpeg", "b.Jpg"}) {
    SCOPED_TRACE(name);
    write_file(shots() / name, "picture");
    auto removed = remove(name);
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(removed->dump(), "\"截图已永久删除\"");
    EXPECT_FALSE(fs::exists(shots() / name));
  }
}

TEST_F(Screenshots, NamesThatAreNotPicturesOfTheFolderAreRefused) {
  write_file(shots() / "a.gif", "gif");
  write_file(f.game_dir / "options.png", "kept");
  // "a.gif" has another ending, "png" has no dot, and "../options.png" has a picture ending but is
  // refused for its slash. The two files written above exist, so a missing file can't be the
  // reason.
  for (const char* name : {"a.gif", "", "../options.png", "sub/a.png", "..\\options.png", "png"}) {
    SCOPED_TRACE(name);
    auto removed = remove(name);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), "截图文件名无效");
  }
  EXPECT_TRUE(fs::exists(shots() / "a.gif"));
  EXPECT_TRUE(fs::exists(f.game_dir / "options.png"));
}

TEST_F(Screenshots, MissingOrNonFileEntriesAreGone) {
  // folder.png passes the name check; the regular-file test then turns the directory away.
  fs::create_directories(shots() / "folder.png");
  for (const char* name : {"missing.png", "folder.png"}) {
    SCOPED_TRACE(name);
    auto removed = remove(name);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), "截图已不存在");
  }
}

// A link named like a picture is refused before anything is removed; its
// target lives elsewhere.
TEST_F(Screenshots, LinksAreRefused) {
  write_file(f.root / "outside.png", "outside");
  fs::create_directories(shots());
  fs::create_symlink(f.root / "outside.png", shots() / "link.png");
  auto removed = remove("link.png");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "自动化不允许跟随符号链接。");
  // is_symlink looks at the link itself, where exists would follow it to the target.
  EXPECT_TRUE(fs::is_symlink(shots() / "link.png"));
  EXPECT_EQ(read_file(f.root / "outside.png"), "outside");
}

TEST_F(Screenshots, RunningGameAndUnknownInstanceAreRefused) {
  write_file(shots() / "a.png", "picture");
  f.mark_running();
  auto removed = remove("a.png");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "请先退出游戏，再删除截图。");

  // The game still counts as running here, yet the id decides the message because the instance is
  // looked up first.
  removed = remove("a.png", "other");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "找不到这个实例，请刷新列表。");
  EXPECT_TRUE(fs::exists(shots() / "a.png"));

  // A failed reading of the process state is passed on as an error, not taken to mean that the
  // game has stopped.
  f.app_state->processes.mark_broken();
  removed = remove("a.png");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "进程状态读取失败");
}

}  // namespace
}  // namespace quendari::worlds
