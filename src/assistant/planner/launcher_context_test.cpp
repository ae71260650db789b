/*
 * Compares the whole snapshot with expected JSON, built over a temporary data folder with two
 * instances, a fixed memory reading and a redirected XDG_STATE_HOME. The other tests spoil the
 * inputs and expect null parts in place of a refusal, and go past the cap on worlds.
 */
#include "assistant/planner/launcher_context.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/ai_chat/memory_document.hpp"
#include "install/java_test_support.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::planner {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void make_world(const fs::path& saves, const std::string& name) {
  fs::create_directories(saves / name);
  fakes::write_file(saves / name / "level.dat", "nbt");
}

class LauncherContext : public ::testing::Test {
 protected:
  void SetUp() override {
    ai_chat::set_memory_status_for_testing(platform::MemoryStatus{16384, 6000, "normal"});
    state_.data_dir = dir_ / "data";
    fs::create_directories(state_.data_dir / "instances");
    auto config = state_.config.lock();
    (**config).instances.push_back(instance("a1", "生存服", "1.20.1", "fabric", 4096));
    (**config).instances.push_back(instance("b2", "空服", "1.21", "vanilla", 0));
  }
  // The memory reading is set through a free function, not the fixture, so it has to be cleared or
  // it would outlast this test.
  void TearDown() override { ai_chat::set_memory_status_for_testing(std::nullopt); }

  // The game folder follows from the id: a1 has its worlds under games/a1/saves. The id is copied,
  // not moved, because the path needs it again.
  state::Instance instance(std::string id, std::string name, std::string version, std::string loader,
                           std::uint32_t memory) {
    state::Instance i;
    i.id = id;
    i.name = std::move(name);
    i.version = std::move(version);
    i.loader = std::move(loader);
    i.memory_mb = memory;
    i.game_dir = (dir_ / "games" / id).string();
    return i;
  }

  fakes::TempDir dir_;
  // Declared after dir_, from which its value is built; members are initialised in order of
  // declaration.
  install::testing::ScopedEnv state_home_{"XDG_STATE_HOME", (dir_ / "state").string()};
  state::AppState state_;
};

TEST_F(LauncherContext, NamesOnlyRealWorldsAndInstances) {
  const fs::path saves = dir_ / "games/a1/saves";
  make_world(saves, "世界");
  // Three folders that must not be listed: this one has no level.dat, the next is itself a link,
  // and the last is real but holds a linked level.dat.
  fs::create_directories(saves / "no-level");
  make_world(dir_ / "elsewhere", "linked");
  fs::create_symlink(dir_ / "elsewhere/linked", saves / "linked-world");
  fs::create_directories(saves / "linked-level");
  fs::create_symlink(dir_ / "elsewhere/linked/level.dat", saves / "linked-level/level.dat");

  auto context = build_launcher_context(state_);
  ASSERT_TRUE(context) << context.error();
  const std::string data = state_.data_dir.string();
  // nlohmann::json keeps object keys sorted, so the two dumps agree whatever order the keys were
  // added in.
  const json expected = {
      {"application_root", data},
      {"builtin_theme_ids", {"ore", "deep", "moss", "amethyst"}},
      {"files", {{"entries", json::array({{{"directory", true}, {"name", "instances"}}})}, {"folder", "data"}}},
      {"instances",
       {{{"id", "a1"}, {"loader", "fabric"}, {"memory_mb", 4096}, {"name", "生存服"}, {"version", "1.20.1"}},
        {{"id", "b2"}, {"loader", "vanilla"}, {"memory_mb", 0}, {"name", "空服"}, {"version", "1.21"}}}},
      {"managed_java_roots", {data + "/runtimes", (dir_ / "state/app.tolvaren.launcher/runtimes").string()}},
      {"memory", {{"available_mb", 6000}, {"pressure", "normal"}, {"total_mb", 16384}}},
      {"platform", "linux"},
      {"themes", {{"selected", "ore"}, {"themes", json::array()}}},
      {"worlds", {{{"instance", "a1"}, {"worlds", {"世界"}}}, {{"instance", "b2"}, {"worlds", json::array()}}}},
  };
  EXPECT_EQ(context->dump(), expected.dump());

  // A broken configuration lock is the one case that refuses the whole snapshot.
  state_.config.mark_broken();
  auto refused = build_launcher_context(state_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "配置锁定失败");
}

TEST_F(LauncherContext, WhatCannotBeReadIsNull) {
  // A damaged library, unknown memory and an unreadable data folder do not stop a request.
  fakes::write_file(state_.data_dir / "themes/library.json", "{broken");
  ai_chat::set_memory_status_for_testing(std::nullopt);
  // With the override cleared, the reading is pointed at a file that does not exist.
  install::testing::ScopedEnv meminfo("QUENDARI_MEMINFO", (dir_ / "no-meminfo").string());
  auto context = build_launcher_context(state_);
  ASSERT_TRUE(context);
  EXPECT_TRUE((*context)["themes"].is_null());
  EXPECT_TRUE((*context)["memory"].is_null());
  EXPECT_EQ((*context)["builtin_theme_ids"], json({"ore", "deep", "moss", "amethyst"}));
  // The damaged library spoils its own part alone; the folder can still be listed.
  EXPECT_FALSE((*context)["files"].is_null());

  fs::remove_all(state_.data_dir);
  context = build_launcher_context(state_);
  ASSERT_TRUE(context);
  EXPECT_TRUE((*context)["files"].is_null());
}

TEST_F(LauncherContext, AtMostEightyWorldsAnInstance) {
  for (int i = 0; i < 100; ++i) make_world(dir_ / "games/a1/saves", "w" + std::to_string(i));
  // Only the count is checked, since which 80 of the 100 come first depends on the system's
  // listing order.
  EXPECT_EQ(list_world_folders(dir_ / "games/a1").size(), 80u);
  EXPECT_TRUE(list_world_folders(dir_ / "games/none").empty());
}

}  // namespace
}  // namespace quendari::planner
