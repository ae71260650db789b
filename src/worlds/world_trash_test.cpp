/*
 * Lays trash entries by hand into the data folder and runs the list and restore commands on them.
 * Listing is lenient and leaves out what it cannot read, while restoring answers with an error,
 * and the tests pin down both. After a successful restore the item must be back and its entry
 * gone; tests of several refusals check that the item is still in the trash.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "worlds/management_commands.hpp"
#include "worlds/management_test_support.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;
using nlohmann::json;

// Restoring needs a folder named by a UUID. Listing takes folders of other names as well, which is
// why its tests use short ones.
constexpr const char* kEntry = "0f8fad5b-d9cb-469f-a165-70867728950e";

class Trash : public ::testing::Test {
 protected:
  fs::path trash() const { return f.data_dir / "trash"; }
  // An entry whose item is a save folder that lived at `original`.
  fs::path add_entry(const std::string& id, const json& info) {
    // The info may be any JSON value, so malformed entries can be made here as well. A second call
    // with the same id replaces the info.
    write_file(trash() / id / "info.json", info.dump());
    write_file(trash() / id / "data" / "level.dat", "level");
    write_file(trash() / id / "data" / "region" / "r.0.0.mca", std::string(10'000, 'r'));
    return trash() / id;
  }
  Result<nlohmann::ordered_json> restore(const std::string& id) {
    return f.call(restore_trash_command, json{{"id", id}});
  }

  WorldsFixture f;
};

// A folder that cannot be opened counts as empty, so a launcher that has never trashed anything
// gets an empty list and no error.
TEST_F(Trash, NoTrashFolderListsNothing) {
  auto listed = f.call(list_trash_command);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->dump(), "[]");
}

TEST_F(Trash, ListingShowsReadableObjectsUnderTheirFolderName) {
  // The "id" in the file is overwritten with the folder name. Of the others, only "b" is listed,
  // because null counts as an empty object; "c" does not parse, "d" and "e" are not objects, "f"
  // has no info.json, and nothing can be opened below a plain file.
  write_file(trash() / "a" / "info.json", R"({"original":"/x/World","id":"forged","deleted_at":5})");
  write_file(trash() / "b" / "info.json", "null");
  write_file(trash() / "c" / "info.json", R"({"original":)");
  write_file(trash() / "d" / "info.json", R"(["original"])");
  write_file(trash() / "e" / "info.json", "7");
  fs::create_directories(trash() / "f");
  write_file(trash() / "plain-file", "{}");

  auto listed = f.call(list_trash_command);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  std::vector<std::string> texts;
  for (const auto& entry : *listed) texts.push_back(entry.dump());
  // The system returns folder entries in no fixed order, so the texts are sorted before they are
  // compared.
  std::sort(texts.begin(), texts.end());
  // The keys come out in alphabetical order because the info is parsed into a sorted object before
  // it is put in the answer.
  EXPECT_EQ(texts, (std::vector<std::string>{R"({"deleted_at":5,"id":"a","original":"/x/World"})", R"({"id":"b"})"}));
}

// Every folder entry counts, readable or not, so a huge trash costs at most
// 1,000 reads.
TEST_F(Trash, OnlyAThousandEntriesAreExamined) {
  // One more entry than the limit, and every one of them readable, so the size of the list equals
  // the number examined.
  for (int i = 0; i < 1001; ++i) write_file(trash() / std::to_string(i) / "info.json", "{}");
  auto listed = f.call(list_trash_command);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 1000u);
}

TEST_F(Trash, RestorePutsTheItemBackAndRemovesTheEntry) {
  // Neither parent folder exists yet, so restoring has to create them.
  const fs::path original = f.root / "elsewhere" / "deeper" / "World";
  add_entry(kEntry, {{"original", original.string()}});
  auto restored = restore(kEntry);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(restored->dump(), "null");
  EXPECT_EQ(read_file(original / "level.dat"), "level");
  EXPECT_FALSE(fs::exists(trash() / kEntry));
}

TEST_F(Trash, BracedAndPlainIdentifiersAreAccepted) {
  for (std::string id : {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", "0f8fad5bd9cb469fa16570867728950e"}) {
    SCOPED_TRACE(id);
    // The four characters after the first give each case its own target: "0F8F" for the braced
    // text and "f8fa" for the plain one. The entry folder is named by the identifier exactly as
    // written, since restoring looks it up by that spelling.
    const fs::path original = f.root / ("restored-" + id.substr(1, 4));
    add_entry(id, {{"original", original.string()}});
    auto restored = restore(id);
    ASSERT_TRUE(restored.has_value()) << restored.error();
    EXPECT_TRUE(fs::exists(original / "level.dat"));
  }
}

// The identifier is checked before anything is read: a text that is not a
// UUID could otherwise name any folder.
TEST_F(Trash, IdentifiersThatAreNotUuidsAreRefused) {
  add_entry(kEntry, {{"original", (f.root / "World").string()}});
  // The last group is one digit short in the third text, the fourth would name the existing entry
  // if its slash were let through, the fifth has braces but no hyphens, and the sixth has a "g"
  // among the hex digits.
  for (std::string id : {"", "../trash", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e/",
                         "{0f8fad5bd9cb469fa16570867728950e}", "0g8fad5b-d9cb-469f-a165-70867728950e"}) {
    SCOPED_TRACE(id);
    auto restored = restore(id);
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error(), "回收站记录无效");
  }
  EXPECT_FALSE(fs::exists(f.root / "World"));
}

TEST_F(Trash, EntriesWithoutAUsableOriginalAreRefusedAndKept) {
  struct Case {
    json info;
    const char* expected;
  };
  // The first three have no text under "original". The rest have one, but it is relative, has a
  // "." or ".." component, or is the root, which has no parent to restore into.
  const std::vector<Case> cases{
      {json::array(), "恢复路径缺失"},
      {{{"original", 5}}, "恢复路径缺失"},
      {json::object(), "恢复路径缺失"},
      {{{"original", "World"}}, "原路径无效"},
      {{{"original", "saves/World"}}, "原路径无效"},
      {{{"original", "/a/../World"}}, "原路径无效"},
      {{{"original", "/a/./World"}}, "原路径无效"},
      {{{"original", "/"}}, "原路径无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info.dump());
    // The same entry serves all cases because a refused restore leaves it in place; only its info
    // changes.
    add_entry(kEntry, c.info);
    auto restored = restore(kEntry);
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error(), c.expected);
    EXPECT_EQ(read_file(trash() / kEntry / "data" / "level.dat"), "level");
  }
}

TEST_F(Trash, DamagedInfoGivesTheReadersText) {
  write_file(trash() / kEntry / "info.json", "{");
  auto restored = restore(kEntry);
  ASSERT_FALSE(restored.has_value());
  // Only part of the message is compared, as the rest is the JSON library's own wording. Listing
  // would have skipped this entry without an error.
  EXPECT_NE(restored.error().find("parse error"), std::string::npos) << restored.error();
}

TEST_F(Trash, OccupiedOriginalIsRefusedAndTheEntryKept) {
  const fs::path original = f.root / "World";
  write_file(original / "level.dat", "newer");
  add_entry(kEntry, {{"original", original.string()}});
  auto restored = restore(kEntry);
  ASSERT_FALSE(restored.has_value());
  EXPECT_EQ(restored.error(), "原位置已有同名文件，未覆盖。");
  // Both items are checked, as the refusal must neither replace the newer save nor lose the
  // trashed one.
  EXPECT_EQ(read_file(original / "level.dat"), "newer");
  EXPECT_EQ(read_file(trash() / kEntry / "data" / "level.dat"), "level");
}

TEST_F(Trash, RestoreAcrossFileSystemsCopiesAndRemovesTheEntry) {
  OtherFileSystemDir other;
  if (!other.available()) GTEST_SKIP() << "no second file system here";
  const fs::path original = other.path() / "saves" / "World";
  add_entry(kEntry, {{"original", original.string()}});
  auto restored = restore(kEntry);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(read_file(original / "region" / "r.0.0.mca"), std::string(10'000, 'r'));
  EXPECT_FALSE(fs::exists(trash() / kEntry));
  // The new parent folder holds the save alone, so the copy left no temporary folder beside it.
  EXPECT_EQ(names_in(original.parent_path()), std::vector<std::string>{"World"});
}

}  // namespace
}  // namespace quendari::worlds
