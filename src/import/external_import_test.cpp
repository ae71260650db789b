/*
 * Drives the import command against a game folder built on disk and checks the job's events, the
 * instance list and the files that arrive. A test scans for candidate keys, sends them with a mode
 * through request or run, and reads the job's final event. SetUp fingerprints the finished source
 * tree and TearDown compares it again, so each test also shows that the import left the source
 * alone. A test that changes the source itself must therefore take `before` again.
 */
#include "import/external_import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "import/copy_list.hpp"
#include "import/external_commands.hpp"
#include "import/import_test_support.hpp"
#include "import/scan_store.hpp"
#include "state/atomic_write_faults.hpp"
#include "state/jobs.hpp"
#include "tests/fakes/world_lock_holder.hpp"
#include "worlds/checked_copy.hpp"
#include "worlds/job_test_support.hpp"

namespace quendari::import {
namespace {

using namespace testing;
using worlds::testing::JobEvents;

constexpr const char* kFabric = "net.fabricmc:fabric-loader:0.16.9";

// The error text of a job that stopped part-way, with a space between cause and count. For
// kImportCancelled and 1 it gives "已取消，来源文件保留。 已完成导入 1 个实例；来源文件保留。".
std::string count_note(const std::string& message, int imported) {
  return fmt::format("{} 已完成导入 {} 个实例；来源文件保留。", message, imported);
}

class ExternalImport : public ::testing::Test {
 protected:
  // Declared first because the initialisers of `events` and `game` below already use it.
  ImportFixture fx;
  JobEvents events{*fx.app};
  fs::path game = fx.dir / "source" / ".minecraft";
  std::string before;

  void SetUp() override {
    fakes::write_file(game / "assets" / "indexes" / "5.json", "{}");
    fakes::write_file(game / "assets" / "objects" / "ab" / "abcd", std::string(3000, 'a'));
    fakes::write_file(game / "libraries" / "net" / "fabricmc" / "loader.jar", "loader");
    add_version(game, "1.20.1", version_record("1.20.1"));
    // The Fabric record is kept under another name and has no JAR of its own.
    fakes::write_file(game / "versions" / "1.20.1-Fabric" / "profile.json",
                      version_record("1.20.1-Fabric", kFabric, "1.20.1").dump());
    // A library kept inside the version's own folder, apart from the shared libraries/ of the
    // game.
    fakes::write_file(game / "versions" / "1.20.1-Fabric" / "libraries" / "extra.jar", "extra");
    add_world(game, "world");
    fakes::write_file(game / "mods" / "a.jar", "mod");
    fakes::write_file(game / "config" / "c.toml", "c");
    fakes::write_file(game / "options.txt", "o");
    fakes::write_file(game / "servers.dat", "s");
    // This log and launcher_profiles.json below are decoys: the expected file set of a copy
    // contains neither.
    fakes::write_file(game / "logs" / "latest.log", "not copied");
    fakes::write_file(game / "launcher_profiles.json", "{}");
    (*fx.state->config.lock())->settings.memory_mb = 4096;
    // Has to come after the last write to the source, or TearDown would report the fixture's own
    // files as a change.
    before = tree_fingerprint(fx.dir / "source");
  }
  void TearDown() override { EXPECT_EQ(tree_fingerprint(fx.dir / "source"), before); }

  // Scans anew on each call, which the 900-second test uses to get a fresh scan. An unknown
  // version gives a text that matches no key, so the failure shows up in the request that follows.
  std::string key_of(const std::string& version, const fs::path& source) {
    for (const auto& c : fx.scan(source)) {
      if (c.version == version) return c.key;
    }
    return "<not found>";
  }
  std::string key_of(const std::string& version) { return key_of(version, game); }

  // Takes the keys as raw JSON so that a test can send any selection, an empty array included. On
  // success the answer is the job id as a JSON string.
  Result<nlohmann::ordered_json> request(const nlohmann::json& keys, const std::string& mode) {
    return fx.call("import_external_instances", {{"request", {{"keys", keys}, {"mode", mode}}}});
  }
  // The job's final event.
  nlohmann::json run(const std::vector<std::string>& keys, const std::string& mode = "copy") {
    // A refused request comes back as a JSON string and not as an event object; indexing that with
    // ["label"] throws, so tests of refusals call request directly.
    auto id = request(keys, mode);
    if (!id) return nlohmann::json(id.error());
    return events.wait_done(id->get<std::string>());
  }
  std::vector<std::string> instance_folders() {
    std::vector<std::string> names;
    // A missing instances folder sets `ec` and gives the end iterator, so it reads as an empty
    // list instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fx.instances(), ec)) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(ExternalImport, ACopyTakesExactlyTheVersionChainTheSharedFilesAndTheContent) {
  auto done = run({key_of("1.20.1-Fabric")});
  ASSERT_EQ(done["label"], "已导入 1 个实例，来源文件保留。") << done.dump();
  EXPECT_TRUE(done["error"].is_null());
  for (const auto& step : done["steps"]) EXPECT_EQ(step["status"], "completed") << done.dump();
  EXPECT_EQ(done["steps"].size(), 3u);
  EXPECT_EQ(events.labels(done["id"]),
            (std::vector<std::string>{"正在等待文件任务", "检查来源实例", "复制并导入实例", "正在复制「1.20.1-Fabric」",
                                      "刷新实例列表", "已导入 1 个实例，来源文件保留。"}));

  auto listed = fx.listed();
  ASSERT_EQ(listed.size(), 1u);
  const auto& instance = listed[0];
  EXPECT_EQ(instance.name, "1.20.1-Fabric");
  EXPECT_EQ(instance.version, "1.20.1-Fabric");
  EXPECT_EQ(instance.loader, "Fabric");
  EXPECT_FALSE(instance.managed);
  // The value SetUp put into the settings: an imported instance takes its memory from there.
  EXPECT_EQ(instance.memory_mb, 4096u);
  EXPECT_EQ(instance.last_played, std::nullopt);
  EXPECT_EQ(instance.created_at, unix_secs_from(fx.clock->now()));
  EXPECT_EQ(instance.game_dir, (fx.instances() / instance.id).string());
  // The list must have reached the disk too, not just the state in memory.
  EXPECT_NE(fakes::read_file(fx.state->data_dir / "state.json").find(instance.id), std::string::npos);
  EXPECT_EQ(instance_folders(), std::vector<std::string>{instance.id});
  // The parent 1.20.1 comes along because the Fabric record inherits from it and has no JAR of its
  // own. `profile.json` arrives under the version's name.
  EXPECT_EQ(file_set(instance.game_dir),
            (std::vector<std::string>{"assets/indexes/5.json", "assets/objects/ab/abcd", "config/c.toml",
                                      "libraries/net/fabricmc/loader.jar", "mods/a.jar", "options.txt",
                                      "saves/world/level.dat", "saves/world/region/r.0.0.mca",
                                      "saves/world/session.lock", "servers.dat",
                                      "versions/1.20.1-Fabric/1.20.1-Fabric.json",
                                      "versions/1.20.1-Fabric/libraries/extra.jar", "versions/1.20.1/1.20.1.jar",
                                      "versions/1.20.1/1.20.1.json"}));
  // Only the name of the record changes; its bytes stay as they were in the source.
  EXPECT_EQ(fakes::read_file(fs::path(instance.game_dir) / "versions/1.20.1-Fabric/1.20.1-Fabric.json"),
            fakes::read_file(game / "versions/1.20.1-Fabric/profile.json"));
  // The same key again makes a second, independent copy.
  EXPECT_EQ(run({key_of("1.20.1-Fabric")})["label"], "已导入 1 个实例，来源文件保留。");
  EXPECT_EQ(instance_folders().size(), 2u);
}

// Enough files in enough folders that several workers copy at once, with
// sizes across the block boundaries of the copy.
TEST_F(ExternalImport, ManyFilesArriveWholeWithRisingProgress) {
  std::vector<std::string> objects;
  for (int i = 0; i < 400; ++i) {
    // Spreads the files over 24 folders named in hex: i = 30 gives 30 % 24 = 6, so
    // "assets/objects/06/object-30".
    const std::string name = fmt::format("assets/objects/{:02x}/object-{}", i % 24, i);
    // Mostly small, as asset objects are; every tenth spans several blocks.
    const std::size_t size = i % 10 == 0 ? (i * 7919) % (3 * worlds::kCopyBlock + 1) : (i * 13) % 5000;
    // Sizes include the edge case of an empty file: i = 0 gives 0 bytes, while i = 1 gives 13.
    std::string bytes(size, '\0');
    // The pattern starts at i, so files with neighbouring numbers differ from their first byte and
    // mixed-up contents would be noticed.
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>((b * 31 + i) & 0xff);
    fakes::write_file(game / name, bytes);
    objects.push_back(name);
  }
  before = tree_fingerprint(fx.dir / "source");
  auto done = run({key_of("1.20.1")});
  ASSERT_EQ(done["label"], "已导入 1 个实例，来源文件保留。") << done.dump();
  ASSERT_EQ(fx.listed().size(), 1u);
  const fs::path copy = fx.listed()[0].game_dir;
  for (const auto& name : objects) ASSERT_EQ(fakes::read_file(copy / name), fakes::read_file(game / name)) << name;

  // Progress counts files, not bytes, so the finished copy tells what each report's total and the
  // last report's current must be.
  const std::size_t files = file_set(copy).size();
  std::vector<std::size_t> counts;
  for (const auto& e : events.all(done["id"])) {
    if (e["label"] != "正在复制「1.20.1」") continue;
    EXPECT_EQ(e["total"], files);
    counts.push_back(e["current"]);
  }
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), files);
  // Workers finish out of order; the reports still only rise.
  EXPECT_EQ(std::ranges::adjacent_find(counts, std::greater_equal<>{}), counts.end());
}

// These checks run in the command itself, before a job exists, so the refusal is the direct answer
// and neither a job nor a cancel flag is left behind.
TEST_F(ExternalImport, RefusedRequestsRegisterNoJob) {
  add_version(game, "broken", version_record("broken"), false);
  add_version(game, "isolated", version_record("isolated"));
  // A mods folder inside the version's folder is what makes the version isolated; a reference to
  // it is then refused.
  fs::create_directories(game / "versions" / "isolated" / "mods");
  before = tree_fingerprint(fx.dir / "source");
  const std::string good = key_of("1.20.1");
  // Eleven times the same key is answered with kBadSelection and not kScanRepeatedKey, so the
  // number of keys is checked before repeats are.
  std::vector<std::string> eleven(11, good);
  const struct {
    nlohmann::json keys;
    std::string mode;
    std::string refusal;
  } cases[] = {
      {nlohmann::json::array(), "copy", kBadSelection},
      {eleven, "copy", kBadSelection},
      {{good}, "link", kBadSelection},
      {{good, good}, "copy", kScanRepeatedKey},
      {{"0123"}, "copy", kScanExpired},
      {{good, key_of("broken")}, "copy", "部分来源缺少核心文件，请先在原启动器补全。"},
      {{good, key_of("isolated")}, "reference", "所选实例使用版本隔离，请选择复制方式以保留独立存档和模组。"},
  };
  // In the mixed selections one unsuitable candidate refuses the whole request, although the other
  // key is good.
  for (const auto& c : cases) {
    EXPECT_EQ(request(c.keys, c.mode), fail(c.refusal)) << c.keys.dump() << " " << c.mode;
  }
  // Without `mode` the arguments cannot be read at all, so the message comes from the argument
  // parsing and not from the selection checks.
  auto unreadable = fx.call("import_external_instances", {{"request", {{"keys", {good}}}}});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "invalid args `request` for command `import_external_instances`: missing field `mode`");
  // Has to be checked before the last run below, which does register a job.
  EXPECT_TRUE((*fx.state->jobs.lock())->empty());
  EXPECT_TRUE((*fx.state->cancel_flags.lock())->empty());
  // An isolated version is taken whole in copy mode.
  EXPECT_EQ(run({key_of("isolated")})["label"], "已导入 1 个实例，来源文件保留。");
}

TEST_F(ExternalImport, AScanOlderThan900SecondsMustBeRepeated) {
  const std::string key = key_of("1.20.1");
  // At exactly 900 seconds the scan already counts as expired; the boundary belongs to the
  // refusal.
  fx.clock->advance(std::chrono::seconds(900));
  EXPECT_EQ(request({key}, "copy"), fail(kScanExpired));
  EXPECT_EQ(run({key_of("1.20.1")}, "reference")["label"], "已导入 1 个实例，来源文件保留。");
}

TEST_F(ExternalImport, AReferenceWritesOnlyTheListAndIsNotRepeated) {
  const std::string key = key_of("1.20.1");
  EXPECT_EQ(run({key}, "reference")["label"], "已导入 1 个实例，来源文件保留。");
  ASSERT_EQ(fx.listed().size(), 1u);
  EXPECT_EQ(fx.listed()[0].game_dir, game.string());
  // A reference does not even create the instances folder.
  EXPECT_FALSE(fs::exists(fx.instances()));

  // This refusal comes from within the job, not from the request: run gets a final event with the
  // count of finished instances.
  auto again = run({key}, "reference");
  EXPECT_EQ(again["label"], "其他启动器实例导入未完成");
  EXPECT_EQ(again["error"], count_note("这个来源版本已在实例列表中。", 0));
  EXPECT_EQ(fx.listed().size(), 1u);
  // Both versions share one game folder, yet only the imported one is marked: the mark depends on
  // the version as well.
  for (const auto& c : fx.scan(game)) EXPECT_EQ(c.already_added, c.version == "1.20.1") << c.version;
}

TEST_F(ExternalImport, AWorldTheGameHoldsStopsTheCopyBeforeAnyFileIsWritten) {
  const std::string key = key_of("1.20.1");
  {
    // Holds the lock until the end of this block, so the run after it finds the world free and the
    // same key then imports.
    fakes::WorldLockHolder holder(game / "saves" / "world" / "session.lock");
    ASSERT_TRUE(holder.held());
    auto done = run({key});
    EXPECT_EQ(done["error"], count_note("来源存档仍被占用，请保存并退出游戏后再导入。", 0));
    // The lock is found before the copy starts, so there is no folder to clean up.
    EXPECT_TRUE(instance_folders().empty());
    EXPECT_TRUE(fx.listed().empty());
  }
  EXPECT_EQ(run({key})["label"], "已导入 1 个实例，来源文件保留。");
}

TEST_F(ExternalImport, TheLauncherDataInsideTheSourceRefusesACopyOnly) {
  // Moves the launcher's data below the folder that is about to be copied.
  fx.state->data_dir = game / "launcher-data";
  fs::create_directories(fx.state->data_dir);
  before = tree_fingerprint(fx.dir / "source");
  const std::string key = key_of("1.20.1");
  // This refusal carries no count of finished instances, unlike the errors built with count_note.
  EXPECT_EQ(run({key})["error"], "来源目录包含启动器数据目录，请选择更具体的实例文件夹。");
  EXPECT_EQ(run({key}, "reference")["label"], "已导入 1 个实例，来源文件保留。");
  // The reference import saved the list into the data folder, which here lies in the source, so
  // the fingerprint is taken once more for TearDown.
  before = tree_fingerprint(fx.dir / "source");
}

TEST_F(ExternalImport, ARunningGameOnTheSourceRefusesTheCopy) {
  // The list entry ties the id to the source folder, and the process entry under the same id marks
  // it as running.
  state::Instance running;
  running.id = "running";
  running.game_dir = game.string();
  (*fx.state->config.lock())->instances.push_back(running);
  (*fx.state->processes.lock())->emplace("running", state::RunningGame{});
  EXPECT_EQ(run({key_of("1.20.1")})["error"], count_note("请先退出正在使用来源目录的游戏，再导入。", 0));
  EXPECT_TRUE(instance_folders().empty());
}

TEST_F(ExternalImport, TooManyFilesOrTooManyBytesAreRefusedBeforeCopying) {
  const std::string key = key_of("1.20.1");
  // Lowers the limit so that the small fixture exceeds it. The message still speaks of 100,000
  // files because its number is fixed text.
  set_copy_file_limit(5);
  auto many = run({key});
  // Puts the normal limit back at once, so that the run below reaches the size check and later
  // tests are not affected.
  set_copy_file_limit(0);
  EXPECT_EQ(many["error"], count_note("来源文件数量超过 10 万个，已停止导入。", 0));

  // A sparse file takes no room but counts with its size.
  const fs::path huge = game / "mods" / "huge.jar";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    // The file alone is exactly as large as the limit; the few bytes of the other copied files
    // push the sum over it.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kCopyMaxTotalBytes)), 0);
    ::close(fd);
  }
  before = tree_fingerprint(fx.dir / "source");
  EXPECT_EQ(run({key})["error"], count_note("单个实例复制最多支持 64 GB，请缩小来源后重试。", 0));
  EXPECT_TRUE(instance_folders().empty());
  EXPECT_TRUE(fx.listed().empty());
}

TEST_F(ExternalImport, CancelledWhileAnotherOperationHoldsTheLock) {
  const std::string key = key_of("1.20.1");
  // Taken before the request, so the job cannot get past waiting for the lock.
  auto held = fx.state->operation_lock.lock();
  auto id = request({key}, "copy");
  ASSERT_TRUE(id);
  ASSERT_TRUE(state::cancel_job(*fx.state, id->get<std::string>()));
  // `held` is still alive here, so the job has to notice the cancellation while it waits; if it
  // needed the lock first, this would never return.
  auto done = events.wait_done(id->get<std::string>());
  EXPECT_EQ(done["label"], "实例导入已取消");
  // Nothing had been started, so the error is the plain text without a count.
  EXPECT_EQ(done["error"], kImportCancelled);
  EXPECT_TRUE(instance_folders().empty());
  EXPECT_TRUE((*fx.state->cancel_flags.lock())->empty());
}

TEST_F(ExternalImport, CancelledInTheSecondOfThreeKeepsTheFirst) {
  add_version(game, "1.19", version_record("1.19"));
  before = tree_fingerprint(fx.dir / "source");
  const std::vector<std::string> keys = {key_of("1.20.1"), key_of("1.19"), key_of("1.20.1-Fabric")};
  // Called while blocks are being copied. During the first candidate the list is empty and the
  // hook returns; once the first is listed, the next block belongs to the second and sets the
  // flag, so the third is never begun.
  worlds::set_copy_block_hook([&](std::uint64_t) {
    if (fx.listed().size() != 1) return;
    auto flags = fx.state->cancel_flags.lock();
    for (auto& [job, flag] : **flags) flag->store(true);
  });
  auto done = run(keys);
  // The hook uses this fixture, so it must be gone before the test ends, or a later copy would
  // call into a destroyed object.
  worlds::set_copy_block_hook(nullptr);
  EXPECT_EQ(done["error"], count_note(kImportCancelled, 1));
  ASSERT_EQ(fx.listed().size(), 1u);
  EXPECT_EQ(fx.listed()[0].version, "1.20.1");
  // The second candidate's half-filled folder is removed; only the folder of the listed instance
  // remains.
  EXPECT_EQ(instance_folders(), std::vector<std::string>{fx.listed()[0].id});
}

TEST_F(ExternalImport, AFailedSaveRemovesTheNewFolder) {
  const std::string key = key_of("1.20.1");
  // Makes the rename step of the atomic write fail. The files are copied by then, so the job must
  // take the new folder away again when the list cannot be saved.
  state::inject_atomic_write_fault(state::AtomicWriteStep::rename, EIO);
  auto done = run({key});
  // Without this reset the fault could hit the saves of later tests.
  state::inject_atomic_write_fault(state::AtomicWriteStep::none, 0);
  EXPECT_EQ(done["label"], "其他启动器实例导入未完成");
  // Looks for the count alone, as the start of the message depends on the text of the system
  // error.
  EXPECT_NE(done["error"].get<std::string>().find("已完成导入 0 个实例"), std::string::npos) << done.dump();
  EXPECT_TRUE(instance_folders().empty());
  EXPECT_TRUE(fx.listed().empty());
}

TEST_F(ExternalImport, TheVersionChainIsFollowedNineDeepAndLoopsAreRefused) {
  // Each record inherits from the next one: prefix0 <- prefix1 <- ...
  auto chain = [&](const std::string& prefix, int records, bool last_has_parent) {
    for (int i = 0; i < records; ++i) {
      const std::string id = prefix + std::to_string(i);
      // Every record but the last names the next one; `last_has_parent` decides about the last.
      // With 3 records and false, 0 names 1, 1 names 2, and 2 has no parent.
      const bool parent = i + 1 < records || last_has_parent;
      add_version(game, id, version_record(id, "", parent ? prefix + std::to_string(i + 1) : ""));
    }
  };
  chain("nine", 9, false);
  chain("ten", 9, true);  // ten8 names ten9, which does not exist
  // Filled by hand and passed straight to copy_source_version, so neither a scan nor a job takes
  // part.
  Candidate c;
  c.root = c.game_dir = game.string();
  c.version = "nine0";
  auto nine = copy_source_version(c, runtime::make_cancel_flag());
  ASSERT_TRUE(nine) << nine.error();
  int records = 0;
  // Adds 1 for each item that is a record of the chain; the .json ending keeps JARs out of the
  // count.
  for (const auto& item : *nine) records += item.relative.ends_with(".json") && item.relative.starts_with("versions/nine");
  EXPECT_EQ(records, 9);
  // A tenth record is never read: its absence surfaces as the resolver's depth limit.
  c.version = "ten0";
  EXPECT_EQ(copy_source_version(c, runtime::make_cancel_flag()), fail("版本继承层数过多。"));

  add_version(game, "loop-a", version_record("loop-a", "", "loop-b"));
  add_version(game, "loop-b", version_record("loop-b", "", "loop-a"));
  c.version = "loop-a";
  EXPECT_EQ(copy_source_version(c, runtime::make_cancel_flag()), fail("来源版本继承循环，未导入。"));
  // The chains and the loop were added to the source, so TearDown needs a new fingerprint.
  before = tree_fingerprint(fx.dir / "source");
}

}  // namespace
}  // namespace quendari::import
