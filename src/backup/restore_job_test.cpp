/*
 * Runs restores against the fake backup service and compares both the answer and the files left on
 * disk. The Restore fixture adds an instance, fixes the clock and registers a key; its helpers
 * pack real archives with object_for, seal a manifest with publish and call run_backup_restore
 * through restore. The table-driven tests give each case its own manifest and expect one exact
 * error. The last two tests start jobs through the app's commands instead, which use the enrolled
 * key rather than the fixture's.
 */
#include "backup/restore_job.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "backup/backup_test_support.hpp"
#include "backup/object_payload.hpp"
#include "backup/restore_object.hpp"
#include "backup/sealed_json.hpp"
#include "core/uuid.hpp"
#include "formats/aes_zip_entry.hpp"
#include "formats/file_reading.hpp"
#include "formats/zip_writer.hpp"
#include "state/jobs.hpp"
#include "tests/fakes/fixed_clock.hpp"
#include "tests/fakes/zip_builder.hpp"

namespace quendari::backup {
namespace {

namespace fs = std::filesystem;
using fakes::BackupReply;
using std::chrono::milliseconds;

// Every file below a folder: relative path -> bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  // Empty folders do not show in the map, and a missing root gives an empty map, so callers that
  // care about either check it themselves.
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = fakes::read_file(e.path());
  }
  return out;
}

struct Restore : BackupServiceTest {
  fs::path saves;
  std::shared_ptr<fakes::FixedClock> clock = std::make_shared<fakes::FixedClock>();
  fs::path objects_dir;

  void SetUp() override {
    // Members such as `f`, `service` and `key` come from the base fixture, so its SetUp must run
    // first.
    BackupServiceTest::SetUp();
    // Replaced before any restore: the new world's name contains the time, and the tests expect
    // 1700000000.
    f.state->clock = clock;
    saves = f.add_instance("inst", "实例");
    objects_dir = f.dir / "objects";
    fs::create_directories(objects_dir);
    register_key();
  }

  // A record whose object holds `content`, packed as the backup packs it and
  // put on the service.
  FileRecord object_for(const std::string& path, const std::string& content, const DeviceKey& packer) {
    // Named by a hash of path and content, so two records with different data do not write to one
    // source file.
    const auto source = f.dir / "sources" / sha256_hex(path + content);
    fakes::write_file(source, content);
    const auto cache = objects_dir / packer.device_id;  // one cache per device, as the launcher keeps them
    fs::create_directories(cache);
    auto record = build_object_payload({path, source}, cache, packer, runtime::make_cancel_flag());
    EXPECT_TRUE(record.has_value());
    service.put_object(record->object, fakes::read_file(cache_archive_path(cache, record->sha256)));
    return *record;
  }
  FileRecord object_for(const std::string& path, const std::string& content) { return object_for(path, content, key); }

  void publish(const std::string& id, const Manifest& manifest) {
    fakes::BackupSnapshot snapshot;
    snapshot.device = key.device_id;
    // Sealed with the current `key` and this id; a test that switches keys must do so before it
    // publishes.
    snapshot.manifest = seal_manifest(key, id, manifest).value();
    snapshot.committed = true;
    service.put_snapshot(id, snapshot);
  }
  Manifest manifest_of(std::vector<FileRecord> files) {
    Manifest m;
    m.world = "w";
    m.instance = "实例";
    m.files = std::move(files);
    return m;
  }
  Result<std::string> restore(const std::string& id, const RestoreHooks& hooks = {}) {
    return run_backup_restore(*f.state, *f.app, "job", "inst", id, cancel, key, hooks);
  }
  // After a failure: no new world, no staging left.
  void expect_nothing_left() {
    EXPECT_TRUE(tree(saves).empty());
    EXPECT_TRUE(!fs::exists(saves) || fs::is_empty(saves));
    const auto staging = f.state->data_dir / "restore-staging";
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging));
  }
};

// A manifest within the limits still fails here, with kObjectMissing, when the service holds none
// of its objects; that answer proves the limit check let it through.
TEST_F(Restore, ManifestLimits) {
  const std::string missing(64, 'a');
  auto records_of = [&](std::size_t n, std::uint64_t size) {
    std::vector<FileRecord> files(n, FileRecord{"x.dat", size, std::string(64, 'b'), missing, 10});
    for (std::size_t i = 0; i < n; ++i) files[i].path = "d/" + std::to_string(i) + ".dat";
    return files;
  };
  struct Case {
    std::string name;
    Manifest manifest;
    std::string expected;
  };
  Manifest v2 = manifest_of({});
  v2.version = 2;
  // The overflow case has two sizes of 2^63, whose 64-bit sum is 0 and would look like an empty
  // world if simply added.
  std::vector<Case> cases = {
      {"20000", manifest_of(records_of(20'000, 1)), kObjectMissing},
      {"20001", manifest_of(records_of(20'001, 1)), kManifestTooLarge},
      {"version 2", v2, kManifestTooLarge},
      {"sum 5e9", manifest_of(records_of(5, 1'000'000'000)), kObjectMissing},
      {"sum past 5e9", manifest_of(records_of(6, 1'000'000'000)), kManifestTooLarge},
      {"overflow", manifest_of(records_of(2, 0x8000'0000'0000'0000ull)), kManifestTooLarge},
  };
  auto with = [&](std::string path, std::string object, std::uint64_t encrypted) {
    return manifest_of({FileRecord{std::move(path), 1, std::string(64, 'b'), std::move(object), encrypted}});
  };
  cases.push_back({"upper-case name", with("x.dat", std::string(64, 'A'), 5), kObjectHashMismatch});
  // Stored under this name with the declared 5 bytes, so the record passes the name and length
  // checks and fails only at the hash.
  service.put_object(std::string(64, 'A'), "12345");
  cases.push_back({"63 digits", with("x.dat", std::string(63, 'a'), 5), kRecordUnsupported});
  // An icon.png in the world's root is accepted, as the next test shows; inside a folder it is
  // not.
  cases.push_back({"png in a folder", with("a/icon.png", missing, 5), kRecordUnsupported});
  cases.push_back({"object too large", with("x.dat", missing, kRestoreMaxObject + 1), kRecordUnsupported});
  cases.push_back({"largest object", with("x.dat", missing, kRestoreMaxObject), kObjectMissing});
  // This answer and the next come from the path check, which runs before the check of names and
  // sizes.
  cases.push_back({"backslash", with("a\\b.dat", missing, 5), "只允许工作目录内的相对路径。"});
  cases.push_back({"dot dot", with("../b.dat", missing, 5), "路径不能跳出工作目录。"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = new_uuid_v4();
    publish(id, c.manifest);
    auto outcome = restore(id);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), c.expected);
    expect_nothing_left();
  }
}

TEST_F(Restore, RestoresWhatItMayAndRefusesAPathTwice) {
  const auto icon = object_for("icon.png", "png bytes");
  const auto old = object_for("x.dat_old", "old level");
  publish("snap-one", manifest_of({icon, old}));
  auto outcome = restore("snap-one");
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, "已恢复为新世界「云端恢复-1700000000-snap-one」，原存档保留");
  const auto restored = f.state->data_dir / "instances/inst/saves/云端恢复-1700000000-snap-one";
  EXPECT_EQ(tree(restored), (std::map<std::string, std::string>{{"icon.png", "png bytes"}, {"x.dat_old", "old level"}}));

  // The same second again: the name is taken.
  EXPECT_EQ(restore("snap-one").error(), kRestoreTargetExists);
  // Frees the name and empties saves, which expect_nothing_left needs below.
  fs::remove_all(restored);

  // Both records point to the same path; the second finds the file the first one wrote and fails
  // with EEXIST, 17 on Linux, so nothing is overwritten.
  publish("twice", manifest_of({icon, icon}));
  auto twice = restore("twice");
  ASSERT_FALSE(twice.has_value());
  EXPECT_NE(twice.error().find("(os error 17)"), std::string::npos) << twice.error();
  expect_nothing_left();

  // A manifest without files restores as an empty world, and an id shorter than eight characters
  // is used whole.
  publish("short", manifest_of({}));
  EXPECT_EQ(restore("short").value(), "已恢复为新世界「云端恢复-1700000000-short」，原存档保留");
  EXPECT_TRUE(fs::is_empty(saves / "云端恢复-1700000000-short"));
}

TEST_F(Restore, FolderAppearingBeforeTheMoveIsNotReplaced) {
  publish("snapshot", manifest_of({object_for("level.dat", "level")}));
  RestoreHooks hooks;
  // Runs after the name was found free, so the refusal has to come from the rename itself.
  hooks.before_move = [](const fs::path& target) { fakes::write_file(target / "mine.txt", "user's"); };
  EXPECT_EQ(restore("snapshot", hooks).error(), kRestoreTargetExists);
  EXPECT_EQ(tree(saves), (std::map<std::string, std::string>{{"云端恢复-1700000000-snapshot/mine.txt", "user's"}}));
}

TEST_F(Restore, Refusals) {
  f.add_instance("outside", "外部", false);
  // Snapshot "s" was never published: the refusal comes before it would be looked up.
  EXPECT_EQ(run_backup_restore(*f.state, *f.app, "job", "outside", "s", cancel, key).error(), kRestoreUnmanaged);
  (**f.state->processes.lock())["inst"] = state::RunningGame{"inst", 1, 1};
  EXPECT_EQ(restore("s").error(), kRestoreGameRunning);
  EXPECT_EQ(service.requests().size(), 1u) << "only the registration";
}

TEST_F(Restore, Objects) {
  const std::string content = std::string(200'000, 'z') + "end";
  auto good = object_for("region/r.0.0.mca", content);
  const std::string bytes = service.objects().at(good.object);
  // Same content under another device's key: length and hash match its record, so only opening it
  // with this device's key can fail.
  auto foreign = object_for("region/r.0.0.mca", content, test_device_key("another machine"));

  // Archives the packer never makes, named by their hash.
  auto named = [&](const fs::path& path) {
    const std::string b = fakes::read_file(path);
    service.put_object(sha256_hex(b), b);
    // Path, size and content hash stay those of the good record; only the object's name and length
    // follow the new archive. The download and its hash check then pass, and the later check under
    // test decides.
    FileRecord r = good;
    r.object = sha256_hex(b);
    r.encrypted_size = b.size();
    return r;
  };
  auto plain_zip = [&](std::vector<std::pair<std::string, std::string>> entries) {
    const auto path = f.dir / ("plain-" + std::to_string(entries.size()) + entries[0].first + ".zip");
    auto w = formats::ZipWriter::create_new(path).value();
    for (const auto& [name, data] : entries) {
      EXPECT_TRUE(w.begin_entry(name) && w.write(data) && w.end_entry());
    }
    EXPECT_TRUE(w.finish());
    return named(path);
  };
  // An entry that only claims its size in the directory: the size check comes
  // before any byte is read.
  auto entry_of_size = [&](std::uint32_t size) {
    const auto path = f.dir / ("claims-" + std::to_string(size) + ".zip");
    fakes::write_file(path, fakes::build_zip({{.name = "payload", .data = "tiny", .declared_size = size}}));
    FileRecord r = named(path);
    // The record claims the same size as the zip directory, so the two agree and the limit alone
    // decides: 524,288,000 goes on to reading, one byte more is refused.
    r.size = size;
    return r;
  };
  auto two_entries = plain_zip({{"payload", content}, {"extra", "x"}});
  auto other_name = plain_zip({{"other", content}});
  FileRecord wrong_size = good;
  wrong_size.size += 1;
  // Content packed under the password of another hash: opens, but decrypts to other bytes.
  FileRecord other_hash = good;
  {
    const auto source = f.dir / "src-other";
    fakes::write_file(source, content);
    // The password and the record both use this hash, so the archive opens, but its content hashes
    // to the good record's value.
    other_hash.sha256 = sha256_hex("something else");
    const auto path = f.dir / "other-hash.zip";
    auto fd = formats::open_regular_file(source).value();
    formats::AesEntrySource src{fd.fd.get(), fd.size, [](std::string_view) { return ok(); }};
    ASSERT_TRUE(formats::write_aes_zip_entry(path, "payload", derive_object_password(key, other_hash.sha256).value(), src));
    // named() starts from the good record and would bring back its hash, so the other hash is set
    // again.
    other_hash = [&] {
      auto r = named(path);
      r.sha256 = other_hash.sha256;
      return r;
    }();
  }
  std::string changed = bytes;
  // One flipped bit keeps the length, so the download completes and only the hash differs.
  changed[changed.size() / 2] ^= 1;
  FileRecord tampered = good;
  tampered.object = std::string(63, '0') + "1";
  service.put_object(tampered.object, changed);
  FileRecord longer = good, shorter = good;
  // This name is not the hash of the stored bytes either, yet the expected answer is about length:
  // download_object measures before the archive is checked any further.
  longer.object = std::string(63, '0') + "2";
  service.put_object(longer.object, bytes + "x");
  shorter.object = std::string(63, '0') + "3";
  service.put_object(shorter.object, bytes.substr(1));

  struct Case {
    std::string name;
    FileRecord record;
    std::vector<BackupReply> script;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"404", good, {BackupReply{404, R"({"error":"missing"})"}}, kObjectMissing},
      {"500", good, {BackupReply{500, "oops"}}, kObjectMissing},
      {"dropped", good, {BackupReply::dropped()}, kDownloadFailed},
      {"cut mid-body", good, {BackupReply{200, bytes, "application/octet-stream", {}, bytes.size() / 2}}, kDownloadCut},
      {"longer", longer, {}, kObjectTooLong},
      {"shorter", shorter, {}, kObjectShort},
      {"one byte", tampered, {}, kObjectHashMismatch},
      {"other device", foreign, {}, kObjectWrongDevice},
      {"two entries", two_entries, {}, kObjectNotOneEntry},
      {"other name", other_name, {}, kObjectEntryInvalid},
      {"wrong size", wrong_size, {}, kObjectEntryInvalid},
      {"other hash", other_hash, {}, kPlaintextMismatch},
      {"524,288,001 bytes", entry_of_size(524'288'001), {}, kObjectEntryInvalid},
      {"524,288,000 bytes", entry_of_size(524'288'000), {}, kObjectReadFailed},  // past the size check
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.script.empty()) service.script("object", c.script);
    const std::string id = new_uuid_v4();
    publish(id, manifest_of({c.record}));
    auto outcome = restore(id);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), c.expected);
    expect_nothing_left();
  }
}

TEST_F(Restore, CancelJobWhileTheObjectStalls) {
  // Through the commands, so the job runs with the enrolled key.
  ASSERT_TRUE(f.call("backup_enroll", {{"url", default_backup_url()}}).has_value());
  // The job started by the command opens the manifest with the enrolled key, so the fixture takes
  // that key before it packs and publishes.
  key = load_device_key(false).value();
  auto good = object_for("level.dat", std::string(100'000, 'l'));
  use_quick_backup_limits(*f.state, std::chrono::seconds(30));
  // The reply stops after 100 bytes for 5 seconds, so the job is inside the body when the cancel
  // comes.
  service.script("object", {BackupReply{200, service.objects().at(good.object), "application/octet-stream", {}, 100,
                                        milliseconds(5000)}});
  publish("stall", manifest_of({good}));
  auto job = f.call("backup_restore", {{"instance", "inst"}, {"id", "stall"}});
  ASSERT_TRUE(job.has_value()) << job.error();
  while (service.requests("object").empty()) std::this_thread::sleep_for(milliseconds(5));
  std::this_thread::sleep_for(milliseconds(400));  // the first 100 bytes are in, the rest stalls
  const auto cancelled_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(f.call("cancel_job", {{"id", job->get<std::string>()}}).has_value());
  auto done = final_event(job->get<std::string>(), std::chrono::seconds(5));
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ((*done)["error"], kRestoreCancelled);
  // The stall still had seconds left to run, so an end this fast can only come from the cancel.
  EXPECT_LT(ended - cancelled_at, milliseconds(400));
  expect_nothing_left();
  // The finished job must also have taken its cancel flag out of the shared map.
  EXPECT_TRUE(f.state->cancel_flags.lock().value()->empty());
}

// Modification times of every file below a folder.
std::map<std::string, std::int64_t> times_below(const fs::path& root) {
  std::map<std::string, std::int64_t> out;
  // Folders are included, so a file added to or removed from one shows as a changed time. lstat
  // below reads a link itself, not its target.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    out[fs::relative(e.path(), root).generic_string()] = st.st_mtim.tv_sec * 1'000'000'000ll + st.st_mtim.tv_nsec;
  }
  return out;
}

TEST_F(Restore, RoundTripThroughTheDispatcher) {
  const fs::path world = make_world(saves / "原来的世界");
  // Same bytes as level.dat under a second name: two of the eight files have one content, and both
  // paths must come back.
  fakes::write_file(world / "level.dat_old", fakes::read_file(world / "level.dat"));
  fakes::RegionBytes region;
  for (int i = 0; i < 8; ++i) {
    fakes::NbtBytes chunk;
    chunk.root().entry(3, "xPos").i32(i).entry(3, "zPos").i32(0).entry(8, "Status").text("full").end();
    region.chunk(static_cast<std::size_t>(i), 2, fakes::zlib_bytes(chunk.str()), 1);
  }
  region.write(world / "region/r.0.0.mca");
  fakes::write_file(world / "datapacks/pack/pack.mcmeta", R"({"pack":{"pack_format":15}})");
  fakes::write_file(world / "datapacks/pack/data/ns/functions/start.mcfunction", "say hi");
  fakes::write_file(world / "data/empty.dat", "");
  fakes::write_file(world / "data/地图_0.dat", "地图");
  fakes::write_file(world / "icon.png", "\x89PNG");
  // This file and the next are the two skipped ones: they are counted in the label but not packed.
  fakes::write_file(world / "session.lock", "lock");
  fakes::write_file(world / "screenshot.png", "shot");
  // Taken after the last write, since times and contents are compared again at the end to show
  // that backup and restore left the source alone.
  const auto before = times_below(world);
  const auto original = tree(world);

  // The fixture's key stands for another machine here: the commands use this one's.
  ASSERT_TRUE(f.call("backup_enroll", {{"url", default_backup_url()}}).has_value());
  auto started = f.call("backup_start", {{"instance", "inst"}, {"world", "原来的世界"}});
  ASSERT_TRUE(started.has_value()) << started.error();
  auto backed_up = final_event(started->get<std::string>());
  ASSERT_TRUE(backed_up.has_value());
  EXPECT_EQ((*backed_up)["label"], "已备份「原来的世界」：8 个文件；跳过 2 个非存档文件") << backed_up->dump();

  auto index = f.call("backup_index");
  ASSERT_TRUE(index.has_value()) << index.error();
  ASSERT_EQ((*index)["snapshots"].size(), 1u);
  const auto element = (*index)["snapshots"][0];
  EXPECT_EQ(element["world"], "原来的世界");
  EXPECT_EQ(element["instance"], "实例");
  EXPECT_EQ(element["file_count"], 8);
  EXPECT_EQ(element["skipped"], 2);
  EXPECT_FALSE(element.contains("preview"));
  const std::string id = element["id"];
  std::uint64_t announced = 0;  // a member of the service's own, kept
  const auto snapshots = service.snapshots();
  for (const auto& object : snapshots.at(id).objects) announced += object.second;
  EXPECT_EQ(element["size"], announced);

  auto restored = f.call("backup_restore", {{"instance", "inst"}, {"id", id}});
  ASSERT_TRUE(restored.has_value()) << restored.error();
  auto done = final_event(restored->get<std::string>());
  ASSERT_TRUE(done.has_value());
  const std::string name = "云端恢复-1700000000-" + id.substr(0, 8);
  EXPECT_EQ((*done)["label"], "已恢复为新世界「" + name + "」，原存档保留") << done->dump();

  auto expected = original;
  expected.erase("session.lock");
  expected.erase("screenshot.png");
  // tree() keys are relative to the folder, so the restored world can be compared although its
  // name differs.
  EXPECT_EQ(tree(saves / name), expected);
  EXPECT_EQ(tree(world), original);
  EXPECT_EQ(times_below(world), before);
  // is_empty() throws for a missing path, so this also shows that the parent folder stays.
  EXPECT_TRUE(fs::is_empty(f.state->data_dir / "restore-staging"));
  std::vector<std::uint64_t> progress;
  for (const auto& [event, payload] : f.app->events()) {
    if (event == "job-progress" && payload["id"] == *restored && payload["label"] == kRestoreLabel) {
      EXPECT_EQ(payload["total"], 8);
      progress.push_back(payload["current"]);
    }
  }
  // Each event is sent before its file is fetched, so 0 comes first and 8 is never sent.
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace quendari::backup
