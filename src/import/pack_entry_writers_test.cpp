#include "import/pack_entry_writers.hpp"

#include <gtest/gtest.h>

#include "core/system_error.hpp"
#include "import/pack_overrides.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/zip_builder.hpp"

namespace quendari::import {
namespace {

namespace fs = std::filesystem;

// An archive of `count` small entries "e<i>.txt" holding "<i>", entry `lying`
// declaring one byte too few; the plan writes entry i to out/e<i>.txt.
struct WriterArchive {
  fakes::TempDir dir;
  std::vector<PlannedEntry> plan;

  WriterArchive(std::size_t count, std::size_t lying) {
    std::vector<fakes::ZipEntrySpec> entries;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string data = std::to_string(i);
      fakes::ZipEntrySpec spec{.name = "e" + data + ".txt", .data = data};
      if (i == lying) spec.declared_size = static_cast<std::uint32_t>(data.size() - 1);
      entries.push_back(spec);
      plan.push_back({.index = i, .target = dir / "out" / ("e" + data + ".txt"),
                      .size = i == lying ? data.size() - 1 : data.size()});
    }
    fakes::write_file(dir / "pack.zip", fakes::build_zip(entries));
    fs::create_directories(dir / "out");
  }
  // Queues the plan, then writes what is left with the caller's own reader.
  Status write(const runtime::CancelFlag& cancel = runtime::make_cancel_flag()) {
    auto archive = formats::open_zip_archive(dir / "pack.zip");
    if (!archive) return fail(archive.error());
    EntryWriters writers(dir / "pack.zip", cancel);
    for (const auto& entry : plan) {
      if (!writers.add(entry)) break;
    }
    return writers.write_queued(*archive);
  }
};

TEST(PackEntryWriters, EveryPlannedEntryIsWrittenWithItsBytes) {
  WriterArchive archive(200, SIZE_MAX);
  ASSERT_EQ(archive.write(), ok());
  for (std::size_t i = 0; i < 200; ++i) {
    EXPECT_EQ(fakes::read_file(archive.dir / "out" / ("e" + std::to_string(i) + ".txt")), std::to_string(i));
  }
}

// Whichever thread fails first, the answer is the failure of the entry that
// comes first in the plan, as one thread writing them in order would give.
TEST(PackEntryWriters, TheEarliestFailureInPlanOrderIsTheAnswer) {
  WriterArchive archive(120, 100);
  // Entry 7's target is a folder: it cannot be opened for writing.
  fs::create_directories(archive.plan[7].target);
  EXPECT_EQ(archive.write(), fail(system_error_text(EISDIR)));
  // Without it, the lying entry's size is the failure.
  fs::remove(archive.plan[7].target);
  EXPECT_EQ(archive.write(), fail(kPackEntrySizeMismatch));
}

TEST(PackEntryWriters, ASetFlagWritesNothing) {
  WriterArchive archive(50, SIZE_MAX);
  auto cancel = runtime::make_cancel_flag();
  cancel->store(true);
  EXPECT_EQ(archive.write(cancel), fail("已取消整合包安装"));
  EXPECT_TRUE(fs::is_empty(archive.dir / "out"));
}

TEST(PackEntryWriters, AnEmptyPlanIsDone) {
  WriterArchive archive(0, SIZE_MAX);
  EXPECT_EQ(archive.write(), ok());
}

// Threads that cannot open the archive leave every entry to the caller.
TEST(PackEntryWriters, TheCallerWritesWhatNoThreadCould) {
  WriterArchive archive(30, SIZE_MAX);
  auto own = formats::open_zip_archive(archive.dir / "pack.zip");
  ASSERT_TRUE(own.has_value());
  fs::rename(archive.dir / "pack.zip", archive.dir / "moved.zip");
  EntryWriters writers(archive.dir / "pack.zip", runtime::make_cancel_flag());
  for (const auto& entry : archive.plan) ASSERT_EQ(writers.add(entry), ok());
  ASSERT_EQ(writers.write_queued(*own), ok());
  EXPECT_EQ(fakes::read_file(archive.plan[29].target), "29");
}

}  // namespace
}  // namespace quendari::import
