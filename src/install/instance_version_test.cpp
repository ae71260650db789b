/*
 * These tests write version records and core jars below a temporary folder, describe an instance
 * in memory and check what the code under test derives from the two. The instances are managed, so
 * their store is "cache" in the data folder, exactly where the fixture writes; only the store-root
 * test switches to an unmanaged one. Detection takes the instance directly, while the mod context
 * looks it up by id, so that test first registers it in the config.
 */
#include "install/instance_version.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "install/version_store_test_support.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::install {
namespace {

using nlohmann::json;
using testing::version_dir;
using testing::write_record;
namespace fs = std::filesystem;

class InstanceVersionTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  state::AppState app;
  // Built from dir, so it has to stay declared after it.
  fs::path store = dir / "cache";

  InstanceVersionTest() { app.data_dir = dir.path(); }

  state::Instance managed(std::string version, std::string loader = "原版") {
    state::Instance instance;
    instance.id = "inst-1";
    instance.name = "测试";
    instance.version = std::move(version);
    instance.loader = std::move(loader);
    instance.managed = true;
    return instance;
  }

  // The temporary returned by lock() ends with this statement, so the config is no longer held
  // when the test calls the code under test.
  void add(const state::Instance& instance) { (*app.config.lock())->instances.push_back(instance); }

  // A core jar of `id` whose version.json holds `entry`.
  void write_jar(const std::string& id, const std::string& entry) {
    fs::create_directories(version_dir(store, id));
    fakes::write_zip(version_dir(store, id) / (id + ".jar"), {{"version.json", entry}});
  }

  // version.json of exactly `size` bytes naming `id`.
  static std::string padded_version_entry(const std::string& id, std::size_t size) {
    std::string entry = json{{"id", id}}.dump();
    // Trailing spaces are legal JSON whitespace: the 15 bytes of {"id":"1.20.4"} can grow to 65536
    // and still parse, so only the size differs between cases.
    entry.resize(size, ' ');
    return entry;
  }
};

TEST_F(InstanceVersionTest, StoreRootFollowsManagedFlag) {
  auto instance = managed("1.20.1");
  EXPECT_EQ(version_store_root(app, instance), dir / "cache");
  instance.managed = false;
  instance.game_dir = "/games/other/.minecraft";
  EXPECT_EQ(version_store_root(app, instance), fs::path("/games/other/.minecraft"));
}

TEST_F(InstanceVersionTest, RawRecordIsTriedBeforeTheResolvedOne) {
  write_record(store, "1.19.4", {{"mainClass", "M"}, {"clientVersion", "1.19.4"}});
  // The child has no clientVersion of its own, so its raw record can only offer 1.20.1 from
  // gameVersion.
  write_record(store, "my-pack", {{"inheritsFrom", "1.19.4"}, {"gameVersion", "1.20.1"}});
  // Merged, the parent's clientVersion would win over the child's gameVersion.
  EXPECT_EQ(detect_instance_game_version(app, managed("my-pack")).value(), "1.20.1");
}

TEST_F(InstanceVersionTest, LaterSourcesInOrder) {
  // With no clientVersion, gameVersion or inheritsFrom in the record, detection has to go on to
  // its later sources.
  write_record(store, "named-1.20.1", {{"id", "1.20.1"}, {"mainClass", "M"}});
  EXPECT_EQ(detect_instance_game_version(app, managed("named-1.20.1")).value(), "1.20.1");

  write_record(store, "1.18.2", {{"mainClass", "M"}});
  // The id "loader-x" is no game version, so the answer comes from the parent it inherits from,
  // 1.18.2.
  write_record(store, "loader-x", {{"inheritsFrom", "1.18.2"}, {"id", "loader-x"}});
  EXPECT_EQ(detect_instance_game_version(app, managed("loader-x")).value(), "1.18.2");

  write_record(store, "custom", {{"mainClass", "M"}});
  // A record that names no version and a record that does not exist are different failures; the
  // second message names the id that is absent.
  EXPECT_EQ(detect_instance_game_version(app, managed("custom")).error(),
            "无法识别这个实例的 Minecraft 版本，请在原启动器补全版本信息后重新导入。实例名称可以保留。");
  EXPECT_EQ(detect_instance_game_version(app, managed("absent")).error(), "缺少版本 absent 的元数据。请在原启动器补全。");
}

TEST_F(InstanceVersionTest, JarVersionEntryIsReadUpTo64KiB) {
  write_record(store, "custom", {{"mainClass", "M"}});
  // The limit is inclusive: 65536 bytes are read, and 65537 below make detection fail although the
  // JSON is the same.
  write_jar("custom", padded_version_entry("1.20.4", kMaxJarVersionEntryBytes));
  EXPECT_EQ(detect_instance_game_version(app, managed("custom")).value(), "1.20.4");
  write_jar("custom", padded_version_entry("1.20.4", kMaxJarVersionEntryBytes + 1));
  EXPECT_FALSE(detect_instance_game_version(app, managed("custom")));
  // Small enough and well formed, but an id that does not look like a version is not accepted as
  // one.
  write_jar("custom", R"({"id":"not a version"})");
  EXPECT_FALSE(detect_instance_game_version(app, managed("custom")));
}

TEST_F(InstanceVersionTest, ModContextCombinesVersionAndLoader) {
  write_record(store, "neo", {{"inheritsFrom", "1.20.1"}});
  write_record(store, "1.20.1", {{"mainClass", "M"}});
  add(managed("neo", "NeoForge"));
  auto context = instance_mod_context(app, "inst-1");
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->game_version, "1.20.1");
  EXPECT_EQ(context->loaders, std::vector<std::string>{"neoforge"});
  // The detected version is reported beside the instance and does not overwrite the instance's own
  // version name.
  EXPECT_EQ(context->instance.version, "neo");
  EXPECT_EQ(instance_mod_context(app, "other").error(), "找不到这个实例，请刷新列表。");
}

}  // namespace
}  // namespace quendari::install
