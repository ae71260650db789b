/*
 * Runs drop_install_jars against a temporary world with real files, and copy_dropped_file on its
 * own in the last test. Most cases create a JAR, inspect it to get a token, install by token, and
 * then look at the mods and staging folders. Refusals and failures are checked by their effect on
 * disk as well as by their error, since a failed batch must import nothing and leave no staging
 * behind.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "content/content_import.hpp"
#include "import/drop_test_support.hpp"
#include "import/dropped_file_copy.hpp"
#include "import/pending_drops.hpp"

namespace quendari::import {
namespace {

using nlohmann::json;
using testing::DropWorld;
namespace fs = std::filesystem;

// Spelled out again because the command's own constant sits in an unnamed namespace and cannot be
// reached from here.
constexpr const char* kMismatch = "请选择匹配的模组实例，并确认未识别的 JAR 用途。";

// Adds a managed Fabric instance to the shared world; installs go there unless a test names
// another.
struct JarInstall : DropWorld {
  state::Instance target = add_managed("Fabric");
  fs::path mods() const { return fs::path(target.game_dir) / "mods"; }
  Result<nlohmann::ordered_json> install(const std::vector<std::string>& tokens, bool allow_unknown = false,
                                         const std::string& id = "") {
    // An empty id stands for the Fabric target, so a test can leave it out.
    return call("drop_install_jars", {{"tokens", tokens}, {"id", id.empty() ? target.id : id}, {"allowUnknown", allow_unknown}});
  }
  // A folder that was never created counts as empty too, as when a batch is refused before
  // copying.
  bool staging_empty() const {
    const auto dropped = data() / "downloads" / "dropped";
    return !fs::exists(dropped) || fs::is_empty(dropped);
  }
};

TEST(DropInstallJars, CopiesExactlyWhatWasInspectedIntoMods) {
  JarInstall world;
  const auto a = world.token_of(world.jar("a.jar", {"fabric.mod.json"}));
  // Has no loader metadata, so it is recorded as unknown and needs the true passed to install()
  // below.
  const auto b = world.token_of(world.jar("b.jar", {}));
  auto count = world.install({a, b}, true);
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 2);
  EXPECT_EQ(fakes::read_file(world.mods() / "a.jar"), fakes::read_file(world.drops / "a.jar"));
  EXPECT_TRUE(fs::exists(world.mods() / "b.jar"));
  EXPECT_TRUE(world.staging_empty());
  // The records stay: the same token installs again (into another instance here).
  const auto other = world.add_managed("Quilt");
  // A Fabric JAR is accepted by a Quilt instance here, and needs no confirmation because its
  // loader was recognised.
  count = world.install({a}, false, other.id);
  ASSERT_TRUE(count) << count.error();
  EXPECT_TRUE(fs::exists(fs::path(other.game_dir) / "mods" / "a.jar"));
}

TEST(DropInstallJars, RefusedBeforeAnythingIsCopied) {
  JarInstall world;
  const auto fabric = world.token_of(world.jar("f.jar", {"fabric.mod.json"}));
  const auto quilt_jar = world.token_of(world.jar("q.jar", {"quilt.mod.json"}));
  const auto unknown = world.token_of(world.jar("u.jar", {}));
  // A valid pack index gets this file through inspection as kind "mrpack", so its refusal below
  // comes from the install command's own test of the kind.
  fakes::write_zip(world.drops / "p.mrpack",
                   {{"modrinth.index.json", R"({"formatVersion":1,"game":"minecraft","dependencies":{"minecraft":"1.20.1"},"files":[]})"}});
  const auto pack = world.token_of(world.drops / "p.mrpack");
  const auto vanilla = world.add_managed("原版");
  struct Case {
    std::string what;
    std::vector<std::string> tokens;
    bool allow_unknown;
    std::string id;
    std::string error;
  };
  // The cases follow the order of the command's checks: count, token, instance, fit. The 31 tokens
  // are all valid and all the same, so the count alone refuses them.
  const std::vector<Case> cases = {
      {"none", {}, false, world.target.id, "一次请选择 1–30 个 JAR。"},
      {"31", std::vector<std::string>(31, fabric), false, world.target.id, "一次请选择 1–30 个 JAR。"},
      {"unknown token", {fabric, "nobody"}, false, world.target.id, kDropExpired},
      {"unknown instance", {fabric}, false, "nobody", "找不到这个实例，请刷新列表。"},
      {"vanilla instance", {fabric}, false, vanilla.id, kMismatch},
      {"quilt jar on fabric", {quilt_jar}, false, world.target.id, kMismatch},
      {"unknown jar unconfirmed", {fabric, unknown}, false, world.target.id, kMismatch},
      {"modpack token", {pack}, false, world.target.id, kMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(world.install(c.tokens, c.allow_unknown, c.id).error(), c.error);
  }
  // One look after the loop covers every case, because none of them may create the mods folder.
  EXPECT_FALSE(fs::exists(world.mods()));
  // Thirty pass the count (and then clash by name: one file dropped thirty times).
  EXPECT_NE(world.install(std::vector<std::string>(30, fabric)).error(), "一次请选择 1–30 个 JAR。");
}

TEST(DropInstallJars, ChangedSourcesAndNameClashesImportNothing) {
  JarInstall world;
  const auto path = world.jar("a.jar", {"fabric.mod.json"});
  const auto token = world.token_of(path);
  world.jar("a.jar", {"fabric.mod.json", "extra.txt"});  // edited after inspection
  // The record still holds the hash of the first version, so the copy sees a change even though
  // path and name are the same.
  EXPECT_EQ(world.install({token}).error(), kDropChanged);
  EXPECT_FALSE(fs::exists(world.mods() / "a.jar"));
  EXPECT_TRUE(world.staging_empty());

  // Both records carry the name same.jar and so aim at the same path in the one staging folder.
  // The error looked for below, 17, is EEXIST.
  const auto first = world.token_of(world.jar("same.jar", {"fabric.mod.json"}, "one"));
  const auto second = world.token_of(world.jar("same.jar", {"fabric.mod.json"}, "two"));
  auto clash = world.install({first, second});
  ASSERT_FALSE(clash);
  EXPECT_NE(clash.error().find("(os error 17)"), std::string::npos) << clash.error();
  // Neither of the two arrives: the first JAR must not be installed just because it came before
  // the clash.
  EXPECT_FALSE(fs::exists(world.mods() / "same.jar"));
  EXPECT_TRUE(world.staging_empty());

  // A running instance refuses new mods. The error text is left open here; what counts is that
  // nothing is imported and the staging folder is gone.
  world.mark_running(world.target.id);
  const auto fresh = world.token_of(world.jar("b.jar", {"fabric.mod.json"}));
  EXPECT_FALSE(world.install({fresh}));
  EXPECT_FALSE(fs::exists(world.mods() / "b.jar"));
  EXPECT_TRUE(world.staging_empty());
}

TEST(DropInstallJars, WaitsForTheOperationLock) {
  JarInstall world;
  const auto token = world.token_of(world.jar("a.jar", {"fabric.mod.json"}));
  // Taken by the test before the command is dispatched, so the command has to wait for it.
  auto held = world.state->operation_lock.lock();
  fakes::Answers answers;
  fakes::dispatch_command(world.commands.ctx(), "drop_install_jars",
                          {{"tokens", {token}}, {"id", world.target.id}, {"allowUnknown", false}}, answers.reply());
  // No answer may come within 300 ms while the lock is held, and the file must be absent as well,
  // which shows that copying waits too and not just the reply.
  EXPECT_FALSE(answers.wait_for(1, std::chrono::milliseconds(300)));
  EXPECT_FALSE(fs::exists(world.mods() / "a.jar"));
  held.release();
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_EQ(answers.got[0], nlohmann::ordered_json(1));
  EXPECT_TRUE(fs::exists(world.mods() / "a.jar"));
}

TEST(CopyDroppedFile, SwappedForAFifoIsAChangeAndCancelStops) {
  DropWorld world;
  const auto jar = world.jar("a.jar", {"fabric.mod.json"});
  // Inspection makes the record, and the test then passes it straight to the copy, without the
  // install command in between.
  auto record = get_pending_drop(*world.runtime(), world.token_of(jar), unix_secs_from(world.clock->now()));
  ASSERT_TRUE(record);
  // The flag is set before the call, so the copy must notice it rather than finish a small file
  // first.
  auto cancelled = runtime::make_cancel_flag();
  cancelled->store(true);
  EXPECT_EQ(copy_dropped_file(*record, world.dir / "c1", cancelled).error(), kPackInstallCancelled);
  auto copy = copy_dropped_file(*record, world.dir / "c2", runtime::make_cancel_flag());
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, world.dir / "c2" / "a.jar");
  fs::remove(jar);
  // Opening a FIFO for reading normally blocks until a writer appears, so the copy has to
  // recognise the swap without hanging, and reports it like any other change.
  ASSERT_EQ(::mkfifo(jar.c_str(), 0644), 0);
  EXPECT_EQ(copy_dropped_file(*record, world.dir / "c3", runtime::make_cancel_flag()).error(), kDropChanged);
}

}  // namespace
}  // namespace quendari::import
