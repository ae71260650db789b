/*
 * Calls the delete command on a fixture instance that holds one save with a region file.
 * Successful removal must leave neither the save nor a trash folder. The refusals are checked by
 * what survives: the save itself, files beside it, and the places that links point to.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "worlds/management_commands.hpp"
#include "worlds/management_test_support.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;
using nlohmann::json;

class DeleteWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    save = f.make_save("World");
    write_file(save / "region" / "r.0.0.mca", "r");
  }
  Result<nlohmann::ordered_json> remove(const std::string& name) {
    return f.call(delete_world_command, json{{"id", "inst"}, {"name", name}});
  }

  WorldsFixture f;
  fs::path save;
};

TEST_F(DeleteWorld, SaveIsGoneForGood) {
  auto removed = remove("World");
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_EQ(removed->get<std::string>(), "存档已永久删除");
  EXPECT_FALSE(fs::exists(save));
  EXPECT_FALSE(fs::exists(f.data_dir / "trash"));
}

TEST_F(DeleteWorld, NamesReachingOutOfSavesAreRefusedBeforeAnythingGoes) {
  // With this file the instance root looks like a save, so ".." must be refused for its path and
  // not for lack of a level.dat.
  write_file(f.game_dir / "level.dat", "instance root");
  struct Case {
    const char* name;
    const char* expected;
  };
  // Two kinds of refusal are told apart by text: names with ".." fail as paths, while
  // "World/region" and the empty name, which do not climb out, fail as save names.
  const std::vector<Case> cases{
      {"..", "路径不能跳出工作目录。"},
      {"World/region", "存档名称无效"},
      {"..\\saves", "只允许工作目录内的相对路径。"},
      {"../..", "路径不能跳出工作目录。"},
      {"", "存档名称无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto removed = remove(c.name);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), c.expected);
  }
  EXPECT_TRUE(fs::exists(save / "region" / "r.0.0.mca"));
  EXPECT_TRUE(fs::exists(f.game_dir / "level.dat"));
}

TEST_F(DeleteWorld, ALinkDeepInsideLeavesTheWholeTree) {
  write_file(f.root / "outside" / "keep.txt", "keep");
  fs::create_directories(save / "a" / "b");
  // The link sits three levels down, beside ordinary files that could be deleted. They survive
  // because the command checks the whole tree before it removes anything.
  fs::create_directory_symlink(f.root / "outside", save / "a" / "b" / "link");
  auto removed = remove("World");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "目录包含符号链接，已停止删除，避免影响其他位置。");
  EXPECT_TRUE(fs::exists(save / "level.dat"));
  EXPECT_TRUE(fs::exists(save / "region" / "r.0.0.mca"));
  EXPECT_EQ(read_file(f.root / "outside" / "keep.txt"), "keep");
}

TEST_F(DeleteWorld, ALinkedSaveFolderIsRefused) {
  write_file(f.root / "elsewhere" / "level.dat", "elsewhere");
  fs::create_directory_symlink(f.root / "elsewhere", f.game_dir / "saves" / "Linked");
  auto removed = remove("Linked");
  // The wording is left open here; what counts is that both the link and its target remain.
  ASSERT_FALSE(removed.has_value());
  EXPECT_TRUE(fs::exists(f.root / "elsewhere" / "level.dat"));
  EXPECT_TRUE(fs::is_symlink(f.game_dir / "saves" / "Linked"));
}

}  // namespace
}  // namespace quendari::worlds
