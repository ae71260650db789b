/*
 * Runs the choice and the import on real folder trees in a temporary directory: the tests write
 * version folders, scan them through the fixture's command and pass the candidates on. The last
 * test also imports the chosen candidate, twice, to check that the answer is the instance just
 * added.
 */
#include "import/instance_zip_import.hpp"

#include <gtest/gtest.h>

#include "core/uuid.hpp"
#include "import/import_test_support.hpp"
#include "install/offline_scripts.hpp"
#include "state/jobs.hpp"

namespace quendari::import {
namespace {

using namespace testing;

class InstanceZip : public ::testing::Test {
 protected:
  ImportFixture fx;
  // Declared after fx, because its initialiser uses the fixture's temporary directory.
  fs::path expanded = fx.dir / "expanded";
};

TEST_F(InstanceZip, TheChildOfABaseVersionIsTheInstance) {
  add_version(expanded / ".minecraft", "1.20.1", version_record("1.20.1"));
  // "pack" gets no JAR of its own; it counts as ready through the JAR of the version it inherits
  // from.
  add_version(expanded / ".minecraft", "pack",
              version_record("pack", "net.fabricmc:fabric-loader:0.16.9", "1.20.1"), false);
  auto chosen = import_instance_zip(fx.scan(expanded));
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->version, "pack");
}

TEST_F(InstanceZip, NoneOrSeveralCompleteVersionsAreRefused) {
  add_version(expanded, "1.20.1", version_record("1.20.1"));
  add_version(expanded, "1.19", version_record("1.19"));
  // Neither version builds on the other, so two stay ready and the choice is refused.
  EXPECT_EQ(import_instance_zip(fx.scan(expanded)), fail(kNoSingleInstance));
  // An empty list has no reasons to join, so it ends in the same message.
  EXPECT_EQ(import_instance_zip({}), fail(kNoSingleInstance));
}

TEST_F(InstanceZip, WithoutACompleteVersionTheReasonsAreGiven) {
  add_version(expanded, "only", version_record("only"), false);
  EXPECT_EQ(import_instance_zip(fx.scan(expanded)), fail("整合包核心不完整：缺少核心 JAR：only，请在原启动器补全。"));
  // Four versions now lack a JAR, but the expected text names just b, c and d: they come first in
  // the scan and fill the limit of three, leaving out "only".
  for (const char* id : {"b", "c", "d"}) add_version(expanded, id, version_record(id), false);
  EXPECT_EQ(import_instance_zip(fx.scan(expanded)),
            fail("整合包核心不完整：缺少核心 JAR：b，请在原启动器补全。；缺少核心 JAR：c，请在原启动器补全。；"
                 "缺少核心 JAR：d，请在原启动器补全。"));
}

TEST_F(InstanceZip, TheCompleteInstanceIsCopiedAndAnswered) {
  add_version(expanded, "1.20.1", version_record("1.20.1"));
  // A file outside "versions" shows that the rest of the game folder is copied too.
  fakes::write_file(expanded / "mods" / "m.jar", "m");
  auto chosen = import_instance_zip(fx.scan(expanded));
  ASSERT_TRUE(chosen);
  chosen->name = "整合包";
  const std::string job = new_uuid_v4();
  state::register_job(*fx.state, job, {"检查来源实例", "复制并导入实例", "刷新实例列表"});
  state::Instance earlier;
  earlier.id = "earlier";
  (*fx.state->config.lock())->instances.push_back(earlier);
  // Leaving "earlier" out of the set would make it the answer, as it stands first in the list.
  auto added = import_complete_instance(*fx.app, *chosen, runtime::make_cancel_flag(), job, {"earlier"});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->name, "整合包");
  EXPECT_FALSE(added->managed);
  EXPECT_TRUE(fs::exists(fs::path(added->game_dir) / "mods" / "m.jar"));
  EXPECT_TRUE(fs::exists(install::offline_script_path(*fx.state, added->id)));
  // The answer is the instance this import added, not one listed before.
  auto second = import_complete_instance(*fx.app, *chosen, runtime::make_cancel_flag(), job, {"earlier", added->id});
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->id, added->id);
  // The instance put in by hand plus the two imports.
  EXPECT_EQ(fx.listed().size(), 3u);
}

}  // namespace
}  // namespace quendari::import
