/*
 * Runs whole backups of a small world against a fake service and checks them from both ends: the
 * answer of the run, and the requests, objects and snapshots the service recorded. Upload builds
 * the world and registers the key before each test, so the first request logged is the
 * registration. Chunks builds on it but leaves packing and announcing out: it puts one archive
 * into a cache, signs in, and hands upload_objects a prepare answer of the test's choosing.
 * Replies scripted at the service stand for cut, late or refused requests.
 */
#include "backup/upload_job.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "backup/backup_test_support.hpp"
#include "backup/object_payload.hpp"
#include "backup/object_upload.hpp"
#include "backup/sealed_json.hpp"
#include "backup/world_collection.hpp"

namespace quendari::backup {
namespace {

namespace fs = std::filesystem;
using fakes::BackupReply;
using std::chrono::milliseconds;

// The world holds four files that count, level.dat from make_world and the three written here,
// plus session.lock, which is skipped. Two of the four have the same content, so a run has three
// distinct objects to upload.
struct Upload : BackupServiceTest {
  fs::path world;

  void SetUp() override {
    BackupServiceTest::SetUp();
    world = make_world(f.add_instance("inst", "生存实例") / "世界");
    fakes::write_file(world / "region/r.0.0.mca", std::string(300'000, 'r'));
    fakes::write_file(world / "data/a.dat", "same");
    fakes::write_file(world / "data/b.dat", "same");
    fakes::write_file(world / "session.lock", "lock");
    register_key();
  }
  // Passes the fixture's own cancel flag, so a test can set it before the call or from another
  // thread while the job runs.
  Result<std::string> run(const UploadHooks& hooks = {}, const std::string& name = "世界") {
    return run_backup_upload(*f.state, *f.app, "job-1", "inst", name, cancel, key, hooks);
  }
  // Requests after the registration.
  std::vector<fakes::BackupRequest> sent() {
    auto all = service.requests();
    // Relies on SetUp having registered the key: erasing from an empty list would be undefined.
    all.erase(all.begin());
    return all;
  }
};

TEST_F(Upload, BacksUpAWorldAndTheServiceAcceptsTheCommit) {
  auto summary = run();
  ASSERT_TRUE(summary.has_value()) << summary.error();
  EXPECT_EQ(*summary, "已备份「世界」：4 个文件；跳过 1 个非存档文件");

  std::vector<std::string> actions;
  for (const auto& r : sent()) actions.push_back(r.action);
  // Five is the least a first backup can take: challenge, authenticate, prepare, one or more
  // chunks, commit.
  ASSERT_GE(actions.size(), 5u);
  EXPECT_EQ(actions.front(), "challenge");
  EXPECT_EQ(actions[2], "prepare");
  EXPECT_EQ(actions.back(), "commit");

  const auto snapshots = service.snapshots();
  ASSERT_EQ(snapshots.size(), 1u);
  const auto& [id, snapshot] = *snapshots.begin();
  EXPECT_TRUE(snapshot.committed);
  auto manifest = read_manifest(key, id, snapshot.manifest);
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->world, "世界");
  EXPECT_EQ(manifest->instance, "生存实例");
  EXPECT_EQ(manifest->skipped, 1u);
  ASSERT_EQ(manifest->files.size(), 4u);
  // Records come in byte order of their paths: data/a.dat, data/b.dat, level.dat,
  // region/r.0.0.mca. The two equal files are therefore at 0 and 1.
  EXPECT_EQ(manifest->files[0].path, "data/a.dat");
  // Identical files: listed twice, uploaded once.
  EXPECT_EQ(manifest->files[0].object, manifest->files[1].object);
  ASSERT_EQ(snapshot.objects.size(), 4u);
  EXPECT_EQ(snapshot.objects[0].first, snapshot.objects[1].first);
  std::size_t chunks_of_shared = 0;
  // The comparison adds 1 or 0. Four bytes fit into one chunk, so a second request for this object
  // would mean the content was sent twice.
  for (const auto& r : service.requests("chunk")) chunks_of_shared += r.query.at("object") == manifest->files[0].object;
  EXPECT_EQ(chunks_of_shared, 1u);
  // The manifest is read with the bare snapshot id, the preview with ":preview" appended, so the
  // two cannot share one label.
  auto preview = open_sealed_json(key, id + ":preview", snapshot.preview);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->dump(), R"({"file_count":4,"instance":"生存实例","skipped":1,"world":"世界"})");

  // Progress: packing before each file in order, then the uploaded bytes.
  std::vector<std::uint64_t> packing;
  std::uint64_t last_upload = 0, total = 0;
  for (const auto& [name, payload] : f.app->events()) {
    if (name != "job-progress") continue;
    if (payload["label"] == kPackingLabel) packing.push_back(payload["current"]);
    if (payload["label"] == kUploadingLabel) {
      // Keeping the maximum makes the check independent of the order in which the progress events
      // were recorded.
      last_upload = std::max<std::uint64_t>(last_upload, payload["current"]);
      total = payload["total"];
    }
  }
  // The counter tells how many files are already done, so four files give 0 to 3 and never 4.
  EXPECT_EQ(packing, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(last_upload, total);

  // An unchanged world: same names, nothing sent again.
  const auto chunks_before = service.requests("chunk").size();
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(service.requests("chunk").size(), chunks_before);
  const auto prepares = service.requests("prepare");
  ASSERT_EQ(prepares.size(), 2u);
  // Only the object lists are compared, since each prepare body also carries a snapshot id.
  EXPECT_EQ(nlohmann::json::parse(prepares[0].body)["objects"], nlohmann::json::parse(prepares[1].body)["objects"]);
}

TEST_F(Upload, RunningGameIsRefusedBeforeAnyListing) {
  (**f.state->processes.lock())["inst"] = state::RunningGame{"inst", 1, 1};
  EXPECT_EQ(run().error(), kGameRunningBackup);
  // The game is still marked as running here, so this answer shows that the name is judged before
  // the running game.
  EXPECT_EQ(run({}, "a/b").error(), kWorldNameInvalid);
  // No cache folder means that the refusal came before anything was packed.
  EXPECT_FALSE(fs::exists(f.state->data_dir / "backup-cache"));
  EXPECT_TRUE(sent().empty());
}

TEST_F(Upload, CancelWhilePackingSendsNothing) {
  // The flag is up before the job starts, and the error differs from kUploadCancelled, which a
  // cancel during the upload gives.
  cancel->store(true);
  EXPECT_EQ(run().error(), kBackupCancelled);
  EXPECT_TRUE(sent().empty());
}

TEST_F(Upload, WorldChangedAfterPacking) {
  UploadHooks change;
  // The new text is as long as the old one, so the file size alone cannot reveal the change.
  change.after_pack = [&] { fakes::write_file(world / "data/a.dat", "SAME"); };
  EXPECT_EQ(run(change).error(), kFileChangedAfterPacking);
  UploadHooks add;
  // Sorted, c.dat lands at index 2, where the packed records have level.dat, so the lists differ
  // by position. The changed a.dat of the first run does no harm, as this run packs it afresh.
  add.after_pack = [&] { fakes::write_file(world / "data/c.dat", "new"); };
  EXPECT_EQ(run(add).error(), kFileListChanged);
  EXPECT_TRUE(sent().empty());
}

TEST_F(Upload, ThreeDropsLeaveTheSnapshotAnnounced) {
  // Each of the three objects in flight meets three connections cut unanswered.
  service.script("chunk", std::vector<BackupReply>(9, BackupReply::dropped()));
  // Nine replies are three tries for each of three objects, so every object runs out of tries.
  EXPECT_EQ(run().error(), kUploadInterrupted);
  // The uploads still pausing were stopped before the answer, not left to go on.
  const auto requests = service.requests().size();
  // Three pauses are longer than the wait before any single retry, so an upload still alive would
  // show up as a further request.
  std::this_thread::sleep_for(3 * f.state->timeouts.backup_retry_pause);
  EXPECT_EQ(service.requests().size(), requests);
  const auto snapshots = service.snapshots();
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_FALSE(snapshots.begin()->second.committed);
  // Unlike a cancel, an interrupted upload deletes nothing: the announced snapshot stays,
  // uncommitted.
  EXPECT_TRUE(service.requests("delete").empty());
  EXPECT_TRUE(service.requests("commit").empty());
}

TEST_F(Upload, ManifestTooLargeToRestoreIsRefusedBeforeSignIn) {
  // Names of control characters, which JSON writes in six bytes each: records
  // of about 23 KB (one shared object), past 12,000,000 bytes in 600 files.
  fs::path deep = world;
  // Fifteen levels stay within the depth limit of 20. Each name is 240 bytes, below the usual
  // limit of 255, and the full path stays under the 4096 bytes Linux allows.
  for (int level = 0; level < 15; ++level) deep /= std::string(240, static_cast<char>(0x10 + level));
  for (int i = 0; i < 600; ++i) {
    // One record takes (15 * 240 + 200) * 6 = 22,800 bytes for its control characters alone, and
    // 600 of them make 13,680,000. The equal content keeps the packing down to one object.
    fakes::write_file(deep / (std::string(200, '\x1f') + std::to_string(1000 + i) + ".dat"), "x");
  }
  EXPECT_EQ(run().error(), kSealedSize);
  EXPECT_TRUE(sent().empty());
}

TEST_F(Upload, CancelDuringTheUploadDeletesTheSnapshot) {
  // The 30 seconds lie far above the 3-second answers below, so it is the cancel and not a
  // time-out that ends the run.
  use_quick_backup_limits(*f.state, std::chrono::seconds(30));
  service.set_delay("chunk", milliseconds(3000));
  // Written by the job thread and read only after join, so neither this nor the end time needs a
  // lock.
  std::optional<Result<std::string>> outcome;
  std::chrono::steady_clock::time_point ended;
  std::thread job([&] {
    outcome = run();
    ended = std::chrono::steady_clock::now();
  });
  while (service.requests().size() < 4) std::this_thread::sleep_for(milliseconds(5));  // register, challenge, authenticate, prepare
  // Held-back chunks are not logged until they are answered, so the log cannot show that they have
  // begun; this pause gives them time to start.
  std::this_thread::sleep_for(milliseconds(100));
  const auto cancelled_at = std::chrono::steady_clock::now();
  cancel->store(true);
  job.join();
  EXPECT_EQ(outcome->error(), kUploadCancelled);
  // The chunk answers take 3000 ms, so ending within 400 ms shows that the cancel breaks off
  // requests in flight instead of waiting for them.
  EXPECT_LT(ended - cancelled_at, milliseconds(400));
  // The held-back chunk answers arrive after the delete; wait for the log.
  std::this_thread::sleep_for(milliseconds(100));
  auto deletes = service.requests("delete");
  ASSERT_EQ(deletes.size(), 1u);
  // The prepare body opens with {"id":" which is 7 characters, and the id after it is 36
  // characters long.
  EXPECT_EQ(deletes[0].body, R"({"id":")" + service.requests("prepare").at(0).body.substr(7, 36) + R"("})");
  EXPECT_TRUE(service.snapshots().empty());
}

// The chunk loop itself, on one archive of a chosen size.
struct Chunks : Upload {
  fs::path cache;
  FileRecord record;
  std::string bytes;
  // Empty until make_object signs in, so each test must call make_object before upload.
  std::optional<BackupSession> session;

  void make_object(std::size_t size) {
    cache = f.dir / "cache";
    bytes.assign(size, '\0');
    // The pattern shifts by one with every 4096 bytes: byte 0 is 0, while byte 4096 is the low
    // byte of 126,977, which is 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 4096);
    record = {"x.dat", 1, std::string(64, 'e'), sha256_hex(bytes), size};
    // The archive goes straight to its place in the cache, so these tests need no packing.
    fakes::write_file(cache_archive_path(cache, record.sha256), bytes);
    auto signed_in = backup_authenticate(*f.state, default_backup_url(), key);
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error();
    session = std::move(*signed_in);
  }
  Status upload(const nlohmann::json& prepare_answer = nlohmann::json::object()) {
    // The plan is made anew from the record on each call, so a test can alter the record in
    // between. The default answer has no offsets, and the upload starts at 0.
    return upload_objects(*session, plan_uploads(cache, {record}), prepare_answer, cancel, [](std::uint64_t) {});
  }
};

TEST_F(Chunks, CutIntoMebibytesAtTheirOffsets) {
  make_object(2'500'000);
  ASSERT_TRUE(upload());
  auto chunks = service.requests("chunk");
  ASSERT_EQ(chunks.size(), 3u);
  // 2,500,000 - 2 * 1,048,576 = 402,848 bytes remain for the last chunk.
  const std::size_t sizes[] = {1'048'576, 1'048'576, 402'848};
  const char* offsets[] = {"0", "1048576", "2097152"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i].body.size(), sizes[i]);
    EXPECT_EQ(chunks[i].target, "/tolvaren/backup/backup.php?action=chunk&object=" + record.object + "&offset=" + offsets[i]);
    EXPECT_EQ(chunks[i].content_type, "application/octet-stream");
    EXPECT_EQ(chunks[i].authorization, "Bearer " + session->token);
  }
  EXPECT_EQ(service.objects().at(record.object), bytes);
}

TEST_F(Chunks, ResumeOffsets) {
  make_object(2'500'000);
  // An offset equal to the size means the service has everything, so no chunk is sent; one byte
  // more is an error.
  EXPECT_TRUE(upload({{"offsets", {{record.object, 2'500'000}}}}));
  EXPECT_TRUE(service.requests("chunk").empty());
  EXPECT_EQ(upload({{"offsets", {{record.object, 2'500'001}}}}).error(), kResumeOffsetInvalid);
  // Not an integer counts as the start.
  service.put_object(record.object, "");
  EXPECT_TRUE(upload({{"offsets", {{record.object, 1.0}}}}));
  // The log covers the whole test, so three in total also shows that the two calls above sent
  // none.
  EXPECT_EQ(service.requests("chunk").size(), 3u);
}

TEST_F(Chunks, AnswersThatDoNotAdvance) {
  make_object(100'000);
  // The object fits into one chunk. 0 does not advance and 100,001 lies past the end, so both are
  // bad progress; the other values are no non-negative integers and are refused as offsets.
  const std::pair<nlohmann::json, const char*> cases[] = {
      {0, kChunkProgressInvalid}, {100'001, kChunkProgressInvalid}, {1.0, kChunkOffsetInvalid},
      {"5", kChunkOffsetInvalid}, {-1, kChunkOffsetInvalid}, {nullptr, kChunkOffsetInvalid}};
  for (const auto& [answer, expected] : cases) {
    // Empties the object again so that each case starts from the same state.
    service.put_object(record.object, "");
    service.set_chunk_answer(answer);
    EXPECT_EQ(upload().error(), expected) << answer.dump();
  }
}

TEST_F(Chunks, StalePrepareOffsets) {
  make_object(2'500'000);
  // The service holds two MiB although prepare said nothing: its answer to the
  // resent first chunk moves the upload past the chunk.
  service.put_object(record.object, bytes.substr(0, 2'097'152));
  // The chunk sent covers 0 to 1,048,576, but the answer is 2,097,152; the next request starts
  // there, and two requests do the work of three.
  ASSERT_TRUE(upload({{"offsets", {{record.object, 0}}}}));
  auto chunks = service.requests("chunk");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].query.at("offset"), "0");
  EXPECT_EQ(chunks[1].query.at("offset"), "2097152");
  EXPECT_EQ(service.objects().at(record.object), bytes);

  // Prepare claims more than the service holds: its refusal ends the upload, unretried.
  service.put_object(record.object, bytes.substr(0, 1'048'576));
  EXPECT_EQ(upload({{"offsets", {{record.object, 2'097'152}}}}).error(), "云备份：偏移不连续（HTTP 409）");
  // Two chunks from the first upload and one refused here. An answer with an error status is
  // final; only a request without an answer is tried again.
  EXPECT_EQ(service.requests("chunk").size(), 3u);
}

TEST_F(Chunks, RequestsWithoutAnAnswerAreTriedThreeTimes) {
  use_quick_backup_limits(*f.state, std::chrono::seconds(1));
  make_object(1000);
  // Comes 1500 ms after the request, past the limit of one second set above.
  const BackupReply late{200, R"({"offset":0})", "application/json", milliseconds(1500)};
  const std::vector<BackupReply> cases[] = {
      {BackupReply::dropped(), BackupReply::dropped()},  // two cut connections
      {late, BackupReply::dropped()},                   // a time-out counts alike
  };
  for (const auto& failures : cases) {
    service.put_object(record.object, "");
    service.script("chunk", failures);
    // The log keeps growing over both cases, so each counts from its own start.
    const auto before = service.requests("chunk").size();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(upload());
    // Three tries have two pauses between them.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2 * f.state->timeouts.backup_retry_pause);
    // The client gives up on the late reply after 1000 ms, so the 700 ms added here reach beyond
    // the 1500 ms at which it is logged.
    std::this_thread::sleep_for(milliseconds(700));  // a late answer is logged when sent
    EXPECT_EQ(service.requests("chunk").size() - before, 3u);
    EXPECT_EQ(service.objects().at(record.object), bytes);
  }
}

TEST_F(Chunks, ShortArchive) {
  make_object(5000);
  // The record now promises 1000 bytes more than the cached file holds.
  record.encrypted_size = 6000;
  EXPECT_EQ(upload().error(), kShortArchive);
}

}  // namespace
}  // namespace quendari::backup
