/*
 * Runs save exports through their start command against a small world on disk, then checks the
 * job's events and the files left in the output folder. The fixture builds one save with an
 * overworld chunk and a DIM-1 chunk, and its helpers build the request, start the job and list the
 * results. Bad requests are refused by start itself, while later failures appear as the error of
 * the finished job. Some tests hold the state's operation lock to fix the order of events, because
 * an export job waits for that lock before its first step.
 */
#include "worlds/world_export.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "state/jobs.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/fixed_clock.hpp"
#include "worlds/block_test_support.hpp"
#include "worlds/job_test_support.hpp"
#include "worlds/world_test_support.hpp"

namespace quendari::worlds {
namespace {

using fakes::FixedClock;

namespace fs = std::filesystem;
using nlohmann::json;
using testing::JobEvents;

// Member order matters: events is built from world's app, so world must be declared before it and
// is destroyed after it.
struct ExportFixture : ::testing::Test {
  testing::WorldFixture world;
  fakes::TempDir out;
  JobEvents events{*world.app};
  fs::path save;

  ExportFixture() {
    formats::NbtValue level = testing::compound(
        {{"Data", testing::compound({{"DataVersion", formats::NbtValue(std::int32_t{3465})},
                                     {"LevelName", formats::NbtValue(std::string("W"))}})}});
    std::string doc;
    // EXPECT is needed here, since the ASSERT macros return from the enclosing function and do not
    // compile in a constructor.
    EXPECT_TRUE(formats::write_nbt_document(doc, "", level));
    save = world.make_save("World", doc);
    // Lies outside the region folders, so finding it in an archive shows that more than chunks was
    // packed.
    fakes::write_file(save / "data" / "raids.dat", std::string(1000, 'r'));
    // Stone at heights 0-15 of chunk (0, 0); chunk (1, 0) never generated.
    testing::write_chunks(save, {{{0, 0}, testing::chunk_root({testing::section_118({0, {"minecraft:stone"},
                                                                                      std::vector<std::uint32_t>(4096, 0)})},
                                                              3465, false)}});
    // The same chunk position under DIM-1, so that the entry path alone tells which dimension was
    // exported.
    testing::write_chunks(save / "DIM-1", {{{0, 0}, testing::chunk_root({testing::section_118({0, {"minecraft:netherrack"},
                                                                                              std::vector<std::uint32_t>(4096, 0)})},
                                                                       3465, false)}});
  }

  // An empty destination stands for the output folder. Without bounds the key is left out
  // altogether, which asks for the whole save.
  json request(const std::string& format, std::optional<json> bounds, const std::string& destination = "",
               const std::string& dimension = "overworld") {
    json r{{"id", "inst"}, {"name", "World"}, {"format", format}, {"dimension", dimension},
           {"destination", destination.empty() ? out.path().string() : destination}};
    if (bounds) r["bounds"] = *bounds;
    return json{{"request", r}};
  }
  // On success the job may still be running, so callers wait on events before they look at any
  // files.
  Result<std::string> start(const json& args) {
    auto ctx = world.ctx();
    auto r = world_export_start(ctx, args);
    if (!r) return fail(r.error());
    return r->get<std::string>();
  }
  // Sorted because directory_iterator promises no order. It does not descend, so an exported
  // folder counts as one name.
  std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// At 16 blocks a chunk, x from 0 to 31 spans chunks 0 and 1, while z stays in chunk 0. Only chunk
// (0, 0) was written, so exactly one chunk of this box is missing.
const json kSelectionBox = {{"min_x", 0}, {"max_x", 31}, {"min_y", 0}, {"max_y", 3}, {"min_z", 0}, {"max_z", 3}};

// Without bounds the dimension does not narrow the export: the request says overworld, yet the
// DIM-1 region is expected too.
TEST_F(ExportFixture, WholeSaveZip) {
  auto id = start(request("zip", std::nullopt));
  ASSERT_TRUE(id) << id.error();
  const json done = events.wait_done(*id);
  ASSERT_FALSE(done.is_null());
  EXPECT_TRUE(done["error"].is_null()) << done;
  const auto names = listing();
  ASSERT_EQ(names.size(), 1u);
  // The middle part of the name is the time in seconds, which is left open here and pinned by the
  // fixed-clock test below.
  EXPECT_TRUE(names[0].starts_with("world-") && names[0].ends_with("-" + id->substr(0, 8) + ".zip")) << names[0];
  EXPECT_EQ(done["label"], "导出完成：" + (out / names[0]).string());
  // The whole sequence is compared, so an extra, repeated or reordered label fails as well.
  EXPECT_EQ(events.labels(*id), (std::vector<std::string>{"正在等待文件任务", "检查存档与范围", "读取并导出存档",
                                                          "保存导出文件", done["label"].get<std::string>()}));
  for (const auto& step : done["steps"]) EXPECT_EQ(step["status"], "completed");
  auto unzip = fakes::run_child({"unzip", "-Z1", (out / names[0]).string()},
                                            fakes::current_environment());
  ASSERT_EQ(unzip.exit_code, 0) << unzip.err;
  for (const char* entry : {"level.dat", "data/raids.dat", "region/r.0.0.mca", "DIM-1/region/r.0.0.mca"}) {
    EXPECT_NE(unzip.out.find(entry), std::string::npos) << entry;
  }
  EXPECT_EQ(fakes::run_child({"unzip", "-tq", (out / names[0]).string()},
                                         fakes::current_environment()).exit_code, 0);
  // testzip returns None when every checksum matches, so the expression is False and Python exits
  // with 0.
  auto python = fakes::run_child(
      {"python3", "-c", "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); sys.exit(z.testzip() is not None)",
       (out / names[0]).string()},
      fakes::current_environment());
  EXPECT_EQ(python.exit_code, 0) << python.err;
}

TEST_F(ExportFixture, NetherSelectionZip) {
  auto id = start(request("zip", kSelectionBox, "", "nether"));
  ASSERT_TRUE(id) << id.error();
  const json done = events.wait_done(*id);
  EXPECT_TRUE(done["error"].is_null()) << done;
  const auto names = listing();
  ASSERT_EQ(names.size(), 1u);
  auto unzip = fakes::run_child({"unzip", "-Z1", (out / names[0]).string()},
                                            fakes::current_environment());
  EXPECT_NE(unzip.out.find("DIM-1/region/r.0.0.mca"), std::string::npos);
  // The leading newline ties the match to the start of a line. Without it the expected
  // DIM-1/region/r.0.0.mca would match too.
  EXPECT_EQ(unzip.out.find("\nregion/r.0.0.mca"), std::string::npos) << unzip.out;
}

// A chunk that was never generated does not fail the export; it is counted in the final label
// instead.
TEST_F(ExportFixture, SchematicWithMissingChunkNote) {
  auto id = start(request("schem", kSelectionBox));
  ASSERT_TRUE(id) << id.error();
  const json done = events.wait_done(*id);
  ASSERT_TRUE(done["error"].is_null()) << done;
  const auto names = listing();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].ends_with(".schem"));
  EXPECT_EQ(done["label"], "导出完成：" + (out / names[0]).string() + "（1 个未生成区块按空气处理）");
  // The unpacked data must begin with 12 bytes: the compound tag 0a, the name length 9 as 00 09,
  // and the nine letters of "Schematic" (1 + 2 + 9). The doubled backslashes leave the escapes for
  // Python to read.
  auto python = fakes::run_child(
      {"python3", "-c", "import gzip, sys; d = gzip.open(sys.argv[1]).read(); sys.exit(d[:12] != b'\\x0a\\x00\\x09Schematic')",
       (out / names[0]).string()},
      fakes::current_environment());
  EXPECT_EQ(python.exit_code, 0) << python.err;
}

// This box stays within chunk (0, 0), so the label carries no note about missing chunks. The
// single name in the output is a folder holding the three files.
TEST_F(ExportFixture, ModelFolderWithThreeFiles) {
  auto id = start(request("obj", json{{"min_x", 0}, {"max_x", 3}, {"min_y", 0}, {"max_y", 3}, {"min_z", 0}, {"max_z", 3}}));
  ASSERT_TRUE(id) << id.error();
  const json done = events.wait_done(*id);
  ASSERT_TRUE(done["error"].is_null()) << done;
  const auto names = listing();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(done["label"], "导出完成：" + (out / names[0]).string());
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(out / names[0])) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"world.mtl", "world.obj", "说明.txt"}));
}

TEST_F(ExportFixture, RefusedRequestsLeaveNoJob) {
  fakes::write_file(out / "plain.txt", "x");
  // The x range is wider than 128, while roughly 200 * 4 * 4 = 3200 blocks stay far below the
  // volume cap, so the side limit alone causes the refusal.
  const json huge = {{"min_x", 0}, {"max_x", 200}, {"min_y", 0}, {"max_y", 3}, {"min_z", 0}, {"max_z", 3}};
  // Format names are matched by exact case. A destination that is a plain file gets the same
  // message as one inside the save, but a missing one has its own.
  const std::vector<std::pair<json, std::string>> cases = {
      {request("ZIP", std::nullopt), kExportBadFormat},
      {request("Zip", std::nullopt), kExportBadFormat},
      {request("schem", std::nullopt), kExportNeedsBounds},
      {request("obj", std::nullopt), kExportNeedsBounds},
      {request("schem", huge), "选区过大：宽、长最多 128 格，高最多 256 格；此格式最多 1048576 个方块，请缩小范围。"},
      {request("zip", std::nullopt, save.string()), kExportDestinationInside},
      {request("zip", std::nullopt, (save / "data").string()), kExportDestinationInside},
      {request("zip", std::nullopt, (out / "plain.txt").string()), kExportDestinationInside},
      {request("zip", std::nullopt, (out / "missing").string()), kExportNoDestination},
      {request("zip", std::nullopt, "", "the_nether"), kInvalidDimension},
  };
  for (const auto& [args, message] : cases) {
    auto r = start(args);
    ASSERT_FALSE(r) << args;
    EXPECT_EQ(r.error(), message) << args;
  }
  json no_name = request("zip", std::nullopt);
  no_name["request"].erase("name");
  EXPECT_FALSE(start(no_name));
  // Both tables must still be empty, which shows that the refusals came before any job was
  // registered.
  EXPECT_TRUE((*world.state->jobs.lock())->empty());
  EXPECT_TRUE((*world.state->cancel_flags.lock())->empty());
}

TEST_F(ExportFixture, CancelWhileWaitingForTheLock) {
  auto held = world.state->operation_lock.lock();
  auto id = start(request("zip", std::nullopt));
  ASSERT_TRUE(id);
  // Gives the job time to reach its wait for the lock, so that the cancel meets it there.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(state::cancel_job(*world.state, *id));
  // The lock is still held, so the job can only finish within this second if the cancel itself
  // ends the wait.
  const json done = events.wait_done(*id, std::chrono::seconds(1));
  ASSERT_FALSE(done.is_null());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(done["label"], "存档导出已取消");
  EXPECT_EQ(done["error"], "已取消，原有存档保留。");
  EXPECT_TRUE(listing().empty());
  EXPECT_TRUE((*world.state->cancel_flags.lock())->empty());
}

TEST_F(ExportFixture, CancelDuringTheExport) {
  testing::CancelAtStep canceller(*world.app, world.state, "读取并导出存档");
  // The id is known only after start, so the lock keeps the job from passing the chosen step
  // before the canceller is armed.
  auto held = world.state->operation_lock.lock();
  auto id = start(request("schem", kSelectionBox));
  ASSERT_TRUE(id);
  canceller.arm(*id);
  held.release();
  const json done = events.wait_done(*id);
  // A cancel after the work has begun is labelled as an unfinished export, unlike one that arrives
  // during the wait.
  EXPECT_EQ(done["label"], "存档导出未完成");
  EXPECT_EQ(done["error"], "已取消导出，原存档保留。");
  EXPECT_TRUE(listing().empty());
}

TEST_F(ExportFixture, ExistingTargetStaysAndSameSecondNamesDiffer) {
  // Both jobs get the same second, so only the first eight characters of their ids keep the two
  // names apart.
  world.state->clock = std::make_shared<FixedClock>();
  // Holding the jobs back lets the test work out the first target name from its id and occupy it
  // before anything is written.
  auto held = world.state->operation_lock.lock();
  auto first = start(request("zip", std::nullopt));
  auto second = start(request("zip", std::nullopt));
  ASSERT_TRUE(first && second);
  const fs::path taken = out / ("world-1700000000-" + first->substr(0, 8) + ".zip");
  fakes::write_file(taken, "keep");
  held.release();
  const json one = events.wait_done(*first);
  const json two = events.wait_done(*second);
  EXPECT_EQ(one["label"], "存档导出未完成");
  EXPECT_EQ(one["error"], "保存失败，已有文件未覆盖：" + system_error_text(EEXIST));
  EXPECT_EQ(fakes::read_file(taken), "keep");
  EXPECT_TRUE(two["error"].is_null()) << two;
  std::vector<std::string> expected{taken.filename().string(), "world-1700000000-" + second->substr(0, 8) + ".zip"};
  std::sort(expected.begin(), expected.end());
  // An exact comparison, so a partial file left by the failed job would be noticed.
  EXPECT_EQ(listing(), expected);
}

// The process table is consulted by the job, not by start, so an id is still returned and the
// refusal arrives as the job's error. The table key has to equal the request's "inst".
TEST_F(ExportFixture, RunningInstanceIsRefused) {
  (*world.state->processes.lock())->emplace("inst", state::RunningGame{"inst", 4242});
  auto id = start(request("zip", std::nullopt));
  ASSERT_TRUE(id);
  const json done = events.wait_done(*id);
  EXPECT_EQ(done["label"], "存档导出未完成");
  EXPECT_EQ(done["error"], "请先保存并退出游戏，再管理存档。");
  EXPECT_TRUE(listing().empty());
}

}  // namespace
}  // namespace quendari::worlds
