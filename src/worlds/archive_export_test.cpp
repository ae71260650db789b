/*
 * Runs real exports into a temporary directory and examines the archives from outside. The fixture
 * supplies a headless application, collects its job-progress events and starts the export with a
 * default archive name. Results are read back with the project's own ZIP reader and, where the
 * container format matters, with Python and unzip too. The cases cover whole saves, Zip64 limits,
 * clipped and damaged region files, cancelling and a missing save. The test over 4 GiB runs only
 * on request.
 */
#include "worlds/archive_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formats/region_chunk.hpp"
#include "formats/zip_archive.hpp"
#include "platform/headless_app.hpp"
#include "state/app_state.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "worlds/cancellation.hpp"
#include "worlds/checked_copy.hpp"
#include "worlds/region_clip.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ArchiveExportFixture {
  fakes::TempDir dir;
  platform::HeadlessApp app;
  std::mutex mutex;
  std::vector<json> events;
  ArchiveExportFixture() {
    app.manage(std::make_shared<state::AppState>());
    app.add_sink([this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex);
      // Parsing the dump again turns the ordered payload into plain json, the type the tests
      // compare with.
      if (name == "job-progress") events.push_back(json::parse(payload.dump()));
    });
    fs::create_directories(dir / "tmp");
  }
  ExportProgress progress() { return ExportProgress{app, "job-1", system_clock()}; }
  // The default null flag stands for an export that nobody cancels.
  Status run(const fs::path& save, const std::string& dimension, std::optional<Bounds> bounds,
             runtime::CancelFlag cancel = nullptr, const std::string& name = "out.zip") {
    return export_world_zip(save, dir / name, dir / "tmp", dimension, bounds, cancel, progress());
  }
};

// Python's zipfile and Info-ZIP's unzip, independent readers of the result.
json python_check(const fs::path& zip) {
  const auto script = fakes::source_dir() / "tests" / "peers" / "zip_check.py";
  auto result = fakes::run_child({"python3", script.string(), zip.string()}, fakes::current_environment(), {},
                                   std::chrono::minutes(10));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // After a failed run the object is empty, so a later lookup of "count" gives null and its
  // comparison fails too, without a parse exception.
  return result.exit_code == 0 ? json::parse(result.out) : json::object();
}
// The -t option makes unzip read each entry and check its CRC without extracting; exit code 0
// means no error was found.
int unzip_test(const fs::path& zip) {
  return fakes::run_child({"unzip", "-tq", zip.string()}, fakes::current_environment(), {}, std::chrono::minutes(10))
      .exit_code;
}

// Entries with the same name would collapse into one here, so a size check on the map also shows
// that the names are distinct.
std::map<std::string, std::string> read_archive(const fs::path& zip) {
  std::map<std::string, std::string> out;
  auto archive = formats::open_zip_archive(zip);
  EXPECT_TRUE(archive) << archive.error();
  if (!archive) return out;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    auto info = archive->entry(i);
    auto reader = archive->open_entry(i);
    std::string data;
    char buffer[8192];
    for (;;) {
      auto got = reader->read(buffer, sizeof buffer);
      EXPECT_TRUE(got);
      // A zero-length read is the end of the entry. The error test is needed as well, because
      // EXPECT_TRUE does not leave the loop.
      if (!got || *got == 0) break;
      data.append(buffer, *got);
    }
    out[info->name] = data;
  }
  return out;
}

// Seven files, of which session.lock is not exported, so a whole export has six entries. The big
// region file takes four reads of 64 KiB (three cover 196,608 of its 200,000 bytes), and the last
// name tests UTF-8.
fs::path make_save(const fs::path& save) {
  fakes::write_file(save / "level.dat", "level");
  fakes::write_file(save / "session.lock", "lock");
  fakes::write_file(save / "region" / "r.0.0.mca", std::string(200'000, 'r'));
  fakes::write_file(save / "DIM-1" / "region" / "r.0.0.mca", "nether");
  fakes::write_file(save / "DIM1" / "data" / "end.dat", "end");
  fakes::write_file(save / "dimensions" / "mod" / "x" / "data.dat", "mod");
  fakes::write_file(save / "data" / "世界.dat", "世界");
  return save;
}

TEST(ArchiveExport, WholeSaveOpensInOtherTools) {
  ArchiveExportFixture f;
  auto save = make_save(f.dir / "save");
  ASSERT_TRUE(f.run(save, "overworld", std::nullopt));
  const auto zip = f.dir / "out.zip";
  auto check = python_check(zip);
  EXPECT_EQ(check["count"], 6);
  EXPECT_TRUE(check["testzip"].is_null());
  EXPECT_EQ(check["violations"], json::array());
  EXPECT_EQ(unzip_test(zip), 0);
  auto entries = read_archive(zip);
  EXPECT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries["level.dat"], "level");
  EXPECT_EQ(entries["region/r.0.0.mca"], std::string(200'000, 'r'));
  EXPECT_EQ(entries["DIM-1/region/r.0.0.mca"], "nether");
  EXPECT_EQ(entries["dimensions/mod/x/data.dat"], "mod");
  EXPECT_EQ(entries["data/世界.dat"], "世界");
  EXPECT_FALSE(entries.contains("session.lock"));
  // One progress report per file at least, the last one complete.
  std::lock_guard lock(f.mutex);
  // The lock is held to the end of the test, through the second export too. That export is refused
  // at the existing file before it reports, so the sink does not have to wait for this lock.
  ASSERT_GE(f.events.size(), 6u);
  EXPECT_EQ(f.events.back()["label"], kExportStepLabel);
  // Equal because nothing was clipped: each measured byte was also read.
  EXPECT_EQ(f.events.back()["current"], f.events.back()["total"]);
  EXPECT_EQ(f.events.back()["done"], false);
  // The archive is created new: an existing file is never replaced.
  EXPECT_FALSE(f.run(save, "overworld", std::nullopt));
  EXPECT_EQ(python_check(zip)["count"], 6);
}

TEST(ArchiveExport, ManyEntriesUseTheZip64EndRecords) {
  // The classic end record has a 16-bit entry count, and 65,535 is its marker for "see the Zip64
  // record". Both counts therefore need Zip64: the first equals the marker, the second no longer
  // fits.
  for (int count : {65'535, 65'536}) {
    ArchiveExportFixture f;
    // Shared memory, where present, spares the disk tens of thousands of tiny files.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id and the count keep parallel runs and the two rounds apart.
    const fs::path save = base / ("quendari-zip64-" + std::to_string(::getpid()) + "-" + std::to_string(count));
    for (int i = 0; i < count; ++i) {
      // One directory per thousand files: file 12345 goes to 12/12345, and the directory is made
      // when its first file comes up.
      if (i % 1000 == 0) fs::create_directories(save / std::to_string(i / 1000));
      const int fd = ::open((save / std::to_string(i / 1000) / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    ASSERT_TRUE(f.run(save, "overworld", std::nullopt));
    fs::remove_all(save);
    const auto zip = f.dir / "out.zip";
    const std::string bytes = fakes::read_file(zip);
    // The signature of the Zip64 end of central directory record.
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos) << count;
    auto check = python_check(zip);
    EXPECT_EQ(check["count"], count);
    EXPECT_TRUE(check["testzip"].is_null());
    EXPECT_EQ(check["violations"], json::array());
    EXPECT_EQ(unzip_test(zip), 0);
    auto ours = formats::open_zip_archive(zip);
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(ours->entry_count(), static_cast<std::uint64_t>(count));
  }
}

TEST(ArchiveExport, ClippedRegionKeepsOnlyChunksInTheBox) {
  ArchiveExportFixture f;
  const auto save = f.dir / "save";
  fakes::RegionBytes region;
  // Sectors 2..4 hold chunks outside the box, sector 5 (two sectors) the one inside.
  region.chunk(5, 3, std::string(100, 'a'), 11);
  region.chunk(6, 3, std::string(100, 'b'), 12);
  region.chunk(7, 3, std::string(100, 'c'), 13);
  // 5,000 bytes do not fit one 4,096-byte sector, so this chunk takes sectors 5 and 6.
  region.chunk(0, 3, std::string(5000, 'k'), 0x01020304);
  region.write(save / "region" / "r.0.0.mca");
  fakes::write_file(save / "level.dat", "level");
  // Region (9, 9) starts at block 4,608, far outside the box. Its text is no region header, so
  // clipping it instead of dropping it would fail the export.
  fakes::write_file(save / "region" / "r.9.9.mca", "far away");
  const Bounds box{0, 15, 0, 10, 0, 15};  // chunk (0, 0) only
  ASSERT_TRUE(f.run(save, "overworld", box));
  auto entries = read_archive(f.dir / "out.zip");
  // The clipped region and level.dat, which a selection keeps.
  ASSERT_EQ(entries.size(), 2u);
  const std::string clipped = entries["region/r.0.0.mca"];
  // Two header sectors and the two sectors of the kept chunk: 4 times 4,096.
  ASSERT_EQ(clipped.size(), 16'384u);
  const std::string source = fakes::read_file(save / "region" / "r.0.0.mca");
  EXPECT_EQ(clipped.substr(0, 4), std::string("\x00\x00\x02\x02", 4));  // offset 2, count 2
  // The other 1,023 location entries are empty, so the three chunks outside the box are gone from
  // the table.
  EXPECT_EQ(clipped.substr(4, 4092), std::string(4092, '\0'));
  // The second header sector holds the timestamps; the kept chunk brings its own along.
  EXPECT_EQ(clipped.substr(4096, 4), std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(clipped.substr(4100, 4092), std::string(4092, '\0'));
  // The chunk moves from sector 5 to sector 2 with its bytes unchanged.
  EXPECT_EQ(clipped.substr(8192), source.substr(5 * 4096, 2 * 4096));
  EXPECT_FALSE(fs::exists(f.dir / "tmp" / kClippedRegionName));
}

TEST(ArchiveExport, ShortRegionHeaderFailsOnlyInsideASelection) {
  ArchiveExportFixture f;
  const auto save = f.dir / "save";
  fakes::write_file(save / "region" / "r.0.0.mca", std::string(100, 'x'));
  // A region header is 8,192 bytes, and clipping has to read it; this file has 100.
  EXPECT_EQ(f.run(save, "overworld", Bounds{0, 1, 0, 1, 0, 1}).error(), formats::kRegionHeaderShort);
  // Without a selection the file is copied as plain bytes. The archive needs another name, since
  // the failed run had already created out.zip.
  ASSERT_TRUE(f.run(save, "overworld", std::nullopt, nullptr, "whole.zip"));
  EXPECT_EQ(read_archive(f.dir / "whole.zip")["region/r.0.0.mca"], std::string(100, 'x'));
}

TEST(ArchiveExport, DamagedChunkLocationInsideTheBoxFailsTheExport) {
  ArchiveExportFixture f;
  const auto save = f.dir / "save";
  fakes::RegionBytes region;
  // Points chunk 0, which lies in the box, at sector 900 of a region that was given no chunks.
  region.location(0, 900, 1);
  region.write(save / "region" / "r.0.0.mca");
  EXPECT_EQ(f.run(save, "overworld", Bounds{0, 1, 0, 1, 0, 1}).error(), kClipBadLocation);
}

TEST(ArchiveExport, CancelDuringAFileStops) {
  ArchiveExportFixture f;
  const auto save = f.dir / "save";
  // Sixteen blocks of 64 KiB, which leaves plenty to read after the cancel.
  fakes::write_file(save / "big.dat", std::string(1 << 20, 'b'));
  auto cancel = runtime::make_cancel_flag();
  // The progress sink runs inside the export: cancel once bytes are flowing.
  f.app.add_sink([&](const std::string&, const nlohmann::ordered_json& payload) {
    if (payload["current"].get<std::uint64_t>() > 0) cancel->store(true);
  });
  ExportProgress progress{f.app, "job-1", nullptr};
  // A clock that always reports 200 ms later makes every block report.
  struct Jumping : Clock {
    // Mutable because steady_now is const yet has to move the time on.
    mutable std::chrono::steady_clock::time_point t{};
    std::chrono::steady_clock::time_point steady_now() const override { return t += std::chrono::milliseconds(200); }
  };
  progress.clock = std::make_shared<Jumping>();
  auto status = export_world_zip(save, f.dir / "cancelled.zip", f.dir / "tmp", "overworld", std::nullopt, cancel, progress);
  EXPECT_EQ(status.error(), kExportCancelled);
  std::lock_guard lock(f.mutex);
  ASSERT_FALSE(f.events.empty());
  // The first block's report raises the flag and the check before the second read stops the
  // export, so the last report stands near 65,536 bytes.
  EXPECT_LT(f.events.back()["current"].get<std::uint64_t>(), 1u << 20);
}

TEST(ArchiveExport, MissingSaveWritesNothing) {
  ArchiveExportFixture f;
  // Nothing is written before the file list has been collected.
  EXPECT_FALSE(f.run(f.dir / "absent", "overworld", std::nullopt));
  EXPECT_FALSE(fs::exists(f.dir / "out.zip"));
}

}  // namespace
}  // namespace quendari::worlds

namespace quendari::worlds {
namespace {

// Slow (minutes: 4 GiB through deflate and through two readers): runs when
// QUENDARI_SLOW_TESTS is set, as CI's long run does.
TEST(SlowArchiveExport, EntryOverFourGibibytesFromASparseFile) {
  if (std::getenv("QUENDARI_SLOW_TESTS") == nullptr) GTEST_SKIP() << "set QUENDARI_SLOW_TESTS=1 to run";
  ArchiveExportFixture f;
  const auto save = f.dir / "save";
  fakes::write_file(save / "level.dat", "x");
  {
    // The inner scope closes the stream, so the file has its full length before the export
    // measures it.
    std::ofstream big(save / "huge.bin", std::ios::binary);
    // One byte written after the seek gives a length of 4 GiB + 1,001, too large for a 32-bit size
    // field, while the gap takes up hardly any disk space.
    big.seekp((4ll << 30) + 1000);
    big.put('!');
  }
  ASSERT_TRUE(f.run(save, "overworld", std::nullopt));
  fs::remove(save / "huge.bin");
  auto check = python_check(f.dir / "out.zip");
  EXPECT_EQ(check["count"], 2);
  EXPECT_TRUE(check["testzip"].is_null());
  EXPECT_EQ(check["violations"], json::array());
  // The one byte of level.dat makes it 1,002. Adding both sizes avoids relying on the order of the
  // entries.
  EXPECT_EQ(check["sizes"][0].get<std::uint64_t>() + check["sizes"][1].get<std::uint64_t>(), (4ull << 30) + 1002);
  EXPECT_EQ(unzip_test(f.dir / "out.zip"), 0);
}

}  // namespace
}  // namespace quendari::worlds
