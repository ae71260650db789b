/*
 * Runs the archive listing against real files in a temporary data folder and compares the ids or
 * names that come back. The helpers build a valid record and its text, which the tests then pad,
 * nest or damage to reach one rule at a time. Where the result depends on directory order, the
 * test reads that order itself instead of assuming one. The live instances come from the
 * configuration in state_, which starts without any added by the fixture.
 */
#include "install/archived_instances.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <fstream>

#include "state/app_state.hpp"
#include "state/json_text_writer.hpp"
#include "state/record_writer.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::install {
namespace {

// Sets every field to a fixed value apart from id, name and the game folder derived from the id,
// so two calls with the same arguments compare equal.
state::Instance instance(std::string id, std::string name) {
  state::Instance i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.version = "1.21.1";
  i.loader = "Fabric";
  i.game_dir = "/games/" + i.id;
  i.managed = true;
  i.memory_mb = 4096;
  i.created_at = 1700000000;
  return i;
}

std::string instance_text(const state::Instance& i) {
  state::JsonTextWriter writer;
  state::serialize_instance(i, writer);
  return writer.take();
}

std::vector<std::string> ids_of(const std::vector<state::Instance>& list) {
  std::vector<std::string> ids;
  for (const auto& i : list) ids.push_back(i.id);
  return ids;
}

std::vector<std::string> names_of(const std::vector<state::Instance>& list) {
  std::vector<std::string> names;
  for (const auto& i : list) names.push_back(i.name);
  return names;
}

// The folder's entries in the order the system lists them.
std::vector<std::string> listing_order(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // The order is not sorted on purpose: the tests use it to predict which duplicate wins and which
  // entries fall within the limit.
  while (const dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

class ArchivedInstances : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.data_dir = dir_.path();
    archives_ = dir_.path() / "archives";
    std::filesystem::create_directories(archives_);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(archives_ / name, std::ios::binary) << text;
  }
  void add_live(const std::string& id) {
    // Needs a working lock, so live instances are added before a test marks the configuration
    // broken.
    auto config = state_.config.lock();
    (**config).instances.push_back(instance(id, "live"));
  }

  fakes::TempDir dir_;
  state::AppState state_;
  std::filesystem::path archives_;
};

TEST_F(ArchivedInstances, NoArchivesFolderIsAnEmptyList) {
  // Works because the folder is still empty: remove does not delete a folder with entries.
  std::filesystem::remove(archives_);
  EXPECT_TRUE(list_archived_instances(state_).empty());
}

TEST_F(ArchivedInstances, SortedByNameBytesWhateverTheFileNames) {
  write("one.json", instance_text(instance("1", "alpha")));
  write("two", instance_text(instance("2", "Zeta")));
  write(".hidden", instance_text(instance("3", "alp")));
  // The literal is split because "c" is a hex digit and would otherwise be read as part of the
  // \xa9 escape.
  write("four.txt", instance_text(instance("4", "\xc3\xa9" "clair")));
  write("five.json", instance_text(instance("5", "Beta")));
  const auto list = list_archived_instances(state_);
  // Capitals before small letters, a prefix before the longer name, UTF-8 last.
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"Beta", "Zeta", "alp", "alpha", "\xc3\xa9" "clair"}));
  // Compares the whole record, so a field lost between writing and reading would show here.
  EXPECT_EQ(list.front(), instance("5", "Beta"));
}

TEST_F(ArchivedInstances, FileSizeBoundary) {
  auto padded = [](const state::Instance& i, std::size_t size) {
    std::string text = instance_text(i);
    text.append(size - text.size(), ' ');  // white space may follow the record
    return text;
  };
  write("exact", padded(instance("exact", "a"), kArchiveFileLimit));
  // One byte over the limit, 16385. The text is otherwise valid, so only its size can rule it out.
  write("over", padded(instance("over", "b"), kArchiveFileLimit + 1));
  // White space after the record is accepted, any other text is not.
  write("trailing", instance_text(instance("trailing", "c")) + " x");
  EXPECT_EQ(ids_of(list_archived_instances(state_)), (std::vector<std::string>{"exact"}));
}

TEST_F(ArchivedInstances, LiveIdsAreLeftOutAndALaterDuplicateWins) {
  write("live-copy", instance_text(instance("live-id", "copy of a live one")));
  // Ids are compared with their case, so this one is not the live "live-id" and stays in the list.
  write("LIVE-ID", instance_text(instance("LIVE-ID", "zz: only the case differs")));
  write("first", instance_text(instance("dup", "dup first")));
  write("second", instance_text(instance("dup", "dup second")));
  add_live("live-id");

  const auto order = listing_order(archives_);
  const auto first_at = std::find(order.begin(), order.end(), "first");
  const auto second_at = std::find(order.begin(), order.end(), "second");
  // The record read last replaces the earlier one, so the winner is whichever file the system
  // lists second.
  const std::string winner = first_at < second_at ? "dup second" : "dup first";

  const auto list = list_archived_instances(state_);
  ASSERT_EQ(list.size(), 2u);
  // Sorted by name, not id: "dup ..." comes before "zz: ...".
  EXPECT_EQ(ids_of(list), (std::vector<std::string>{"dup", "LIVE-ID"}));
  EXPECT_EQ(list[0].name, winner);
}

TEST_F(ArchivedInstances, ForeignAndUnreadableEntriesAreSkipped) {
  write("good", instance_text(instance("good", "good")));
  write("array", "[]");
  write("broken", "{\"id\":");
  write("empty", "");
  // Complete except for created_at, which shows that a missing field rejects the record.
  write("no-created-at", R"({"id":"x","name":"x","version":"v","loader":"l","game_dir":"d","managed":true,"memory_mb":0})");
  write("repeated-key", R"({"id":"y","id":"y","name":"x","version":"v","loader":"l","game_dir":"d","managed":true,"memory_mb":0,"created_at":1})");
  // 128 levels of nesting inside an unknown key are read; 129 are not.
  auto nested = [](const std::string& id, int depth) {
    // The record's own brace is the first level, so depth - 1 arrays follow: 127 of them for depth
    // 128. At 129 the file is still far below the size limit, so the nesting alone rules it out.
    std::string text = instance_text(instance(id, id));
    text.pop_back();  // the closing brace
    return text + ",\"extra\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  write("deep-ok", nested("deep-ok", 128));
  write("too-deep", nested("too-deep", 129));
  std::filesystem::create_directories(archives_ / "a-folder");
  ASSERT_EQ(mkfifo((archives_ / "a-fifo").c_str(), 0600), 0);  // must not hang the listing
  // The link is followed to a character device, which is refused because it is not a regular file;
  // reading it would never reach an end.
  std::filesystem::create_symlink("/dev/zero", archives_ / "a-device");
  // This link is followed too and gives a second record with the id "good", which merges with the
  // first, so the id appears once.
  std::filesystem::create_symlink(archives_ / "good", archives_ / "link-to-good");
  EXPECT_EQ(ids_of(list_archived_instances(state_)), (std::vector<std::string>{"deep-ok", "good"}));
}

TEST_F(ArchivedInstances, EntriesAfterTheThousandthAreNeverLookedAt) {
  // 1005 files, five more than the limit. Each file name is also the id and the name in its
  // record, so the system's listing can be compared with the result directly.
  for (int i = 0; i < 1005; ++i) {
    const std::string id = "id-" + std::to_string(i);
    write(id, instance_text(instance(id, id)));
  }
  const auto order = listing_order(archives_);
  ASSERT_EQ(order.size(), 1005u);
  std::vector<std::string> expected(order.begin(), order.begin() + kArchiveEntryLimit);
  // The first 1000 are cut off in listing order and only then sorted, as the listing does: sorting
  // first would pick other files.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids_of(list_archived_instances(state_)), expected);
}

TEST_F(ArchivedInstances, BrokenConfigLockMeansNoLiveIds) {
  write("a", instance_text(instance("live-id", "a")));
  add_live("live-id");
  // With the lock broken the live id cannot be known, so its archived copy is listed instead of
  // the call failing.
  state_.config.mark_broken();
  EXPECT_EQ(ids_of(list_archived_instances(state_)), (std::vector<std::string>{"live-id"}));
}

}  // namespace
}  // namespace quendari::install
