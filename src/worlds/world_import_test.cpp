/*
 * Runs inspection and import against temporary folders and ZIPs built by the tests. The fixture
 * wraps both commands in JSON arguments; start hands back a job id, and the tests then wait on the
 * recorded job events for the final state and look at what landed in saves. Where a test needs a
 * certain moment, it holds operation_lock so that the job stays waiting, prepares the scene and
 * then releases the lock. Failed imports are judged by their message and by the absence of new
 * saves and temporary folders.
 */
#include "worlds/world_import.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formats/level_dat.hpp"
#include "formats/zip_entry_name.hpp"
#include "state/jobs.hpp"
#include "tests/fakes/zip_builder.hpp"
#include "worlds/file_job.hpp"
#include "worlds/job_test_support.hpp"
#include "worlds/world_test_support.hpp"
#include "tests/fakes/fixed_clock.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::worlds {
namespace {

using fakes::FixedClock;

namespace fs = std::filesystem;
using nlohmann::json;
using fakes::ZipEntrySpec;

// A root compound with Data holding one Int, DataVersion. It is gzipped because a level.dat in any
// other form is refused.
const std::string kLevel = fakes::gzip_bytes(fakes::NbtBytes().root().entry(10, "Data").entry(3, "DataVersion").i32(3465).end().end().str());

struct ImportFixture : ::testing::Test {
  testing::WorldFixture world;
  fakes::TempDir outside;
  // Must stay below world: members are initialised in declaration order, and this one uses
  // world.app.
  testing::JobEvents events{*world.app};

  fs::path zip(const std::string& name, const std::vector<ZipEntrySpec>& entries) {
    fakes::write_file(outside / name, fakes::build_zip(entries));
    return outside / name;
  }
  // Keys in the answer's own order.
  Result<nlohmann::ordered_json> inspect(const fs::path& source) {
    auto ctx = world.ctx();
    return world_import_inspect(ctx, json{{"source", source.string()}});
  }
  Result<std::string> start(const fs::path& source, const std::string& prefix) {
    auto ctx = world.ctx();
    auto r = world_import_start(ctx, json{{"request", {{"id", "inst"}, {"source", source.string()}, {"prefix", prefix}}}});
    if (!r) return fail(r.error());
    return r->get<std::string>();
  }
  // Sorted because directory_iterator promises no order. With the error_code overload a missing
  // saves folder gives an empty list instead of an exception.
  std::vector<std::string> saves() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(world.game / "saves", ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Looks directly in the game folder for the import's temporary prefix. The tests call it after a
  // job has ended, to show that neither success nor failure leaves such a folder behind.
  bool temp_left() {
    for (const auto& e : fs::directory_iterator(world.game.path())) {
      if (e.path().filename().string().starts_with(".quendari-import-")) return true;
    }
    return false;
  }
};

TEST_F(ImportFixture, InspectsFoldersAndArchives) {
  fakes::write_file(outside / "Folder World" / "level.dat", kLevel);
  auto folder = inspect(outside / "Folder World");
  ASSERT_TRUE(folder) << folder.error();
  // A folder's contents are not counted, so files and bytes stay 0.
  EXPECT_EQ(folder->dump(), R"({"kind":"folder","candidates":[{"prefix":"","name":"Folder World"}],"files":0,"bytes":0})");
  fakes::write_file(outside / "Plain" / "level.dat", "not gzip");
  EXPECT_EQ(inspect(outside / "Plain").error(), formats::kLevelDatNotGzip);
  fs::create_directories(outside / "Empty");
  EXPECT_EQ(inspect(outside / "Empty").error(), kImportFolderNeedsLevelDat);

  auto root = inspect(zip("MyWorld.zip", {{"level.dat", kLevel}, {"region/r.0.0.mca", "abc"}}));
  ASSERT_TRUE(root) << root.error();
  // With level.dat at the root there is no folder to name the world, so the archive's stem is
  // used. The total is made of unpacked sizes: kLevel plus the 3 bytes of "abc".
  EXPECT_EQ(root->dump(), R"({"kind":"zip","candidates":[{"prefix":"","name":"MyWorld"}],"files":2,"bytes":)" +
                              std::to_string(kLevel.size() + 3) + "}");
  auto two = inspect(zip("two.zip", {{"saves/B/level.dat", kLevel}, {"__MACOSX/saves/C/level.dat", kLevel},
                                     {"saves/A/level.dat", kLevel}}));
  ASSERT_TRUE(two);
  // Candidates keep the archive's order, B before A, and the __MACOSX entry yields none.
  EXPECT_EQ((*two)["candidates"].dump(), R"([{"prefix":"saves/B/","name":"B"},{"prefix":"saves/A/","name":"A"}])");

  // The content "x" is no gzip, which does not matter here: inspecting a ZIP finds worlds by entry
  // name and leaves the level.dat check to the job.
  std::vector<ZipEntrySpec> many;
  for (int i = 0; i < 32; ++i) many.push_back({"w" + std::to_string(i) + "/level.dat", "x"});
  EXPECT_EQ((*inspect(zip("32.zip", many)))["candidates"].size(), 32u);
  many.push_back({"w32/level.dat", "x"});
  EXPECT_EQ(inspect(zip("33.zip", many)).error(), kImportTooManyWorlds);
  EXPECT_EQ(inspect(zip("mac.zip", {{"__MACOSX/W/level.dat", kLevel}})).error(), kImportNoWorld);
  // The bad entry comes after a good world, yet the whole archive is refused.
  EXPECT_EQ(inspect(zip("unsafe.zip", {{"W/level.dat", kLevel}, {"../escape.txt", "x"}})).error(),
            formats::kZipUnsafePath);
}

TEST_F(ImportFixture, ImportsAFolderAndAnArchive) {
  fakes::write_file(outside / "Src" / "level.dat", kLevel);
  fakes::write_file(outside / "Src" / "region" / "r.0.0.mca", "region bytes");
  auto id = start(outside / "Src", "");
  ASSERT_TRUE(id) << id.error();
  json done = events.wait_done(*id);
  ASSERT_TRUE(done["error"].is_null()) << done;
  ASSERT_EQ(saves().size(), 1u);
  const fs::path imported = world.game / "saves" / saves()[0];
  // The name ends with the first 8 characters of the job id, so it can be matched without knowing
  // the time in its middle.
  EXPECT_TRUE(saves()[0].starts_with("imported-") && saves()[0].ends_with("-" + id->substr(0, 8)));
  EXPECT_EQ(done["label"], "存档已导入：" + imported.string());
  EXPECT_EQ(fakes::read_file(imported / "region" / "r.0.0.mca"), "region bytes");
  EXPECT_FALSE(fs::exists(imported / "session.lock"));  // the source's lock file stays behind
  // Compared as a whole, so a missing, extra or reordered step fails; the last label is the
  // success text itself.
  EXPECT_EQ(events.labels(*id), (std::vector<std::string>{"正在等待文件任务", "检查导入存档", "复制并校验存档",
                                                          "加入实例存档列表", done["label"].get<std::string>()}));

  // World B has a different level.dat, so the comparison below would notice if the wrong world
  // were unpacked. The data/ entry is an explicit directory, with its Unix mode in the upper 16
  // bits of the attributes.
  auto archive = zip("pack.zip", {{"saves/A/level.dat", kLevel}, {"saves/A/session.lock", "lock"},
                                  {"saves/A/data/", "", 3, 040755u << 16}, {"saves/A/data/raids.dat", "raids"},
                                  {"saves/B/level.dat", "other"}});
  id = start(archive, "saves/A/");
  ASSERT_TRUE(id);
  done = events.wait_done(*id);
  ASSERT_TRUE(done["error"].is_null()) << done;
  ASSERT_EQ(saves().size(), 2u);
  // Two imports now exist, so the new one is found through the label: the text after the last
  // "imported-", which is 9 characters long, completes the folder name.
  const fs::path second = world.game / "saves" / ("imported-" + done["label"].get<std::string>().substr(
                                                                    done["label"].get<std::string>().rfind("imported-") + 9));
  EXPECT_EQ(fakes::read_file(second / "data" / "raids.dat"), "raids");
  EXPECT_EQ(fakes::read_file(second / "level.dat"), kLevel);
  EXPECT_FALSE(fs::exists(second / "session.lock"));
  EXPECT_FALSE(temp_left());
}

TEST_F(ImportFixture, RefusalsAndFailures) {
  // The game folder and its parent are both refused, since either one contains the instance that
  // would receive the copy.
  EXPECT_EQ(start(world.game.path(), "").error(), kImportIntoItself);
  EXPECT_EQ(start(world.game.path().parent_path(), "").error(), kImportIntoItself);
  EXPECT_EQ(start(outside / "missing.zip", "").error(), kImportSourceGone);
  // These refusals come from the start command itself, before a job is entered in the table.
  EXPECT_TRUE((*world.state->jobs.lock())->empty());

  // These sources pass the start command and fail inside the job. Each is asked for the prefix
  // "W/", which the third archive does not hold.
  const std::vector<std::pair<fs::path, std::string>> failing = {
      {zip("bad.zip", {{"W/level.dat", "not gzip"}}), formats::kLevelDatNotGzip},
      {zip("dup.zip", {{"W/level.dat", kLevel}, {"W/a.txt", "1"}, {"W/a.txt", "2"}}), kImportDuplicateFile},
      {zip("gone.zip", {{"V/level.dat", kLevel}}), kImportWorldGone},
  };
  for (const auto& [source, message] : failing) {
    auto id = start(source, "W/");
    ASSERT_TRUE(id);
    const json done = events.wait_done(*id);
    EXPECT_EQ(done["label"], "存档导入未完成");
    EXPECT_EQ(done["error"], message) << source;
  }
  EXPECT_TRUE(saves().empty());
  EXPECT_FALSE(temp_left());
}

TEST_F(ImportFixture, CancelWhileWaitingAndDuringTheCopy) {
  auto source = zip("w.zip", {{"level.dat", kLevel}, {"a.bin", std::string(300'000, 'a')}, {"b.bin", "b"}});
  {
    // The lock is held for the whole block, so the job is cancelled while still waiting. The
    // one-second limit shows that it ends without ever getting the lock.
    auto held = world.state->operation_lock.lock();
    auto id = start(source, "");
    ASSERT_TRUE(id);
    ASSERT_TRUE(state::cancel_job(*world.state, *id));
    const json done = events.wait_done(*id, std::chrono::seconds(1));
    EXPECT_EQ(done["label"], "存档导入已取消");
    EXPECT_EQ(done["error"], kCancelledKeepsSaves);
  }
  testing::CancelAtStep canceller(*world.app, world.state, "复制并校验存档");
  // Keeps the job from running until the canceller knows its id; otherwise the copy step could
  // pass before arm is called.
  auto held = world.state->operation_lock.lock();
  auto id = start(source, "");
  ASSERT_TRUE(id);
  canceller.arm(*id);
  held.release();
  const json done = events.wait_done(*id);
  // A job cancelled while running ends with the failure label, one cancelled while waiting with
  // the cancelled label. The error text is the same for both.
  EXPECT_EQ(done["label"], "存档导入未完成");
  EXPECT_EQ(done["error"], kCancelledKeepsSaves);
  EXPECT_TRUE(saves().empty());
  EXPECT_FALSE(temp_left());
}

TEST_F(ImportFixture, ImportsRunInTurnAndNeverReplaceAFolder) {
  // A fixed time makes the target folder's name predictable: 1700000000 followed by the start of
  // the job id.
  world.state->clock = std::make_shared<FixedClock>();
  auto source = zip("w.zip", {{"level.dat", kLevel}});
  auto held = world.state->operation_lock.lock();
  auto first = start(source, "");
  auto second = start(source, "");
  ASSERT_TRUE(first && second);
  // Occupies the first job's target while both jobs are still waiting for the lock. The marker
  // file then shows that the existing folder was neither replaced nor merged into.
  const fs::path taken = world.game / "saves" / ("imported-1700000000-" + first->substr(0, 8));
  fakes::write_file(taken / "keep.txt", "keep");
  held.release();
  const json one = events.wait_done(*first);
  const json two = events.wait_done(*second);
  EXPECT_EQ(one["error"], kImportTargetExists);
  EXPECT_EQ(fakes::read_file(taken / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(taken / "level.dat"));
  // Both jobs see the same time, but the ids differ, so the second gets its own folder and
  // succeeds although the first failed.
  EXPECT_TRUE(two["error"].is_null()) << two;
  EXPECT_EQ(two["label"], "存档已导入：" + (world.game / "saves" / ("imported-1700000000-" + second->substr(0, 8))).string());
  // The second waited: its first step came after the first's end.
  const auto labels = events.labels(*second);
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0], "正在等待文件任务");
  EXPECT_FALSE(temp_left());
}

}  // namespace
}  // namespace quendari::worlds
