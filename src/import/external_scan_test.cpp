/*
 * Builds game folders on disk and checks which versions a scan reports, in what order and with
 * what details. Tests use fx.scan for the candidates, fx.call for the command's answers and
 * refusals, and walk_game_folders directly to read the walk's folder counter. The fixture's game
 * folder already holds a plain 1.20.1 and a Fabric child of it, so expected lists and counts for
 * that folder include these two.
 */
#include "import/external_scan.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "import/folder_listing.hpp"
#include "import/import_test_support.hpp"
#include "import/scan_walk.hpp"

namespace quendari::import {
namespace {

using namespace testing;

constexpr const char* kFabricLoader = "net.fabricmc:fabric-loader:0.16.9";

std::vector<std::string> versions_of(const std::vector<Candidate>& items) {
  std::vector<std::string> out;
  for (const auto& c : items) out.push_back(c.version);
  return out;
}

// Answers a pointer into `items`, valid only as long as that vector lives unchanged, or nullptr if
// the version is not listed.
const Candidate* find(const std::vector<Candidate>& items, const std::string& version) {
  for (const auto& c : items) {
    if (c.version == version) return &c;
  }
  return nullptr;
}

class ExternalScan : public ::testing::Test {
 protected:
  ImportFixture fx;
  fs::path game = fx.dir / "HMCL" / ".minecraft";
  void SetUp() override {
    add_version(game, "1.20.1", version_record("1.20.1"));
    // The false leaves out the JAR, so this version is usable only through its parent.
    add_version(game, "1.20.1-Fabric", version_record("1.20.1-Fabric", kFabricLoader, "1.20.1"), false);
  }
};

TEST_F(ExternalScan, AGameRootGivesItsVersionsAndThoseNestedInAVersionFolder) {
  // "pack" has no record of its own, so it is not listed as a version, but the game folder inside
  // it is found and becomes the root of pack-1.19.
  const fs::path nested = game / "versions" / "pack" / ".minecraft";
  add_version(nested, "pack-1.19", version_record("pack-1.19"));
  auto items = fx.scan(fx.dir / "HMCL");
  ASSERT_EQ(versions_of(items), (std::vector<std::string>{"1.20.1", "1.20.1-Fabric", "pack-1.19"}));
  const Candidate& vanilla = items[0];
  EXPECT_EQ(vanilla.root, game.string());
  EXPECT_EQ(vanilla.game_dir, game.string());
  EXPECT_TRUE(vanilla.ready && vanilla.reference_allowed && !vanilla.already_added);
  EXPECT_EQ(vanilla.loader, "原版");
  EXPECT_EQ(vanilla.key, candidate_key(game, "1.20.1", game));
  EXPECT_EQ(vanilla.key.size(), 64u);
  // The Fabric child borrows the vanilla JAR.
  EXPECT_EQ(items[1].loader, "Fabric");
  EXPECT_TRUE(items[1].ready);
  EXPECT_EQ(items[2].root, nested.string());
  // The answer carries the notice, and reason as null.
  auto answer = fx.call("scan_external_instances", {{"source", game.string()}});
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["notice"], kScanNotice);
  EXPECT_TRUE((*answer)["items"][0]["reason"].is_null());
}

TEST_F(ExternalScan, AChosenVersionFolderGivesExactlyThatVersion) {
  // The root is found two levels above the chosen folder. 1.20.1 is not listed, although the
  // Fabric version inherits from it.
  auto items = fx.scan(game / "versions" / "1.20.1-Fabric");
  ASSERT_EQ(versions_of(items), std::vector<std::string>{"1.20.1-Fabric"});
  EXPECT_EQ(items[0].root, game.string());
}

TEST_F(ExternalScan, VersionsThatCannotBeUsedSayWhy) {
  fs::create_directories(game / "versions" / "empty");  // no record: not listed
  // The parent named here does not exist. Like the next two, this version stays in the list as not
  // ready, with a reason and its loader.
  add_version(game, "orphan", version_record("orphan", "", "missing-parent"));
  auto no_entry = version_record("no-entry");
  no_entry.erase("mainClass");
  add_version(game, "no-entry", no_entry);
  // Has no JAR and, unlike the Fabric child, no parent to borrow one from.
  add_version(game, "forge-nojar", version_record("forge-nojar", "net.minecraftforge:forge:47.2.0"), false);
  auto items = fx.scan(game);
  EXPECT_EQ(find(items, "empty"), nullptr);
  const struct {
    const char* version;
    const char* reason;
    const char* loader;
  } cases[] = {
      {"orphan", "缺少版本 missing-parent 的元数据。请在原启动器补全。", "原版"},
      {"no-entry", kNoGameEntry, "原版"},
      {"forge-nojar", "缺少核心 JAR：forge-nojar，请在原启动器补全。", "Forge"},
  };
  for (const auto& c : cases) {
    const Candidate* found = find(items, c.version);
    ASSERT_NE(found, nullptr) << c.version;
    EXPECT_FALSE(found->ready) << c.version;
    EXPECT_EQ(found->reason, c.reason) << c.version;
    EXPECT_EQ(found->loader, c.loader) << c.version;
  }
}

TEST_F(ExternalScan, EachIsolationNameMakesTheVersionFolderTheGameFolder) {
  for (const char* name : {"saves", "mods", "config", "resourcepacks", "shaderpacks", "options.txt", "hmclversion.cfg",
                           "PCL", "kubejs", "defaultconfigs"}) {
    const std::string id = std::string("iso-") + name;
    add_version(game, id, version_record(id));
    fakes::write_file(game / "versions" / id / name / "x", "");
    // Names with a dot stand for files: options.txt was just created as a folder holding "x" and
    // is replaced by an empty file, while saves stays a folder.
    if (std::string(name).find('.') != std::string::npos) {
      fs::remove_all(game / "versions" / id / name);
      fakes::write_file(game / "versions" / id / name, "");
    }
  }
  auto items = fx.scan(game);
  // Ten isolated versions plus the two of the fixture, which the loop skips.
  ASSERT_EQ(items.size(), 12u);
  for (const auto& c : items) {
    if (c.version.rfind("iso-", 0) != 0) continue;
    const fs::path own = game / "versions" / c.version;
    EXPECT_EQ(c.game_dir, own.string()) << c.version;
    EXPECT_FALSE(c.reference_allowed) << c.version;
    // The game folder is part of the key, so the key is built from the version's own folder here.
    EXPECT_EQ(c.key, candidate_key(game, c.version, own));
  }
}

TEST_F(ExternalScan, NamesAreComparedExactlyAndLinksAreNotWalked) {
  const fs::path outer = fx.dir / "outer";
  add_version(outer / "Saves" / "kept" / "game", "in-Saves", version_record("in-Saves"));
  // Differs from the line above only in the case of "saves", so the test needs a file system that
  // tells the two apart. Only the lower-case folder is passed over.
  add_version(outer / "saves" / "skipped" / "game", "in-saves", version_record("in-saves"));
  // A link back up is never followed, and a second way to one folder gives
  // its versions once.
  fs::create_directory_symlink(outer, outer / "Saves" / "loop");
  auto items = fx.scan(outer);
  EXPECT_EQ(versions_of(items), std::vector<std::string>{"in-Saves"});
}

TEST_F(ExternalScan, TheWalkKeepsToItsLimits) {
  const fs::path many = fx.dir / "many";
  // Must be more versions than kScanMaxCandidates, or the size check would pass without any cap.
  for (int i = 0; i < 101; ++i) add_version(many, fmt::format("v{:03}", i), version_record("x"));
  auto items = fx.scan(many);
  EXPECT_EQ(items.size(), kScanMaxCandidates);

  // At most 256 entries of a plain folder and 500 of a versions folder.
  const fs::path wide = fx.dir / "wide";
  for (int i = 0; i < 300; ++i) fs::create_directories(wide / fmt::format("d{}", i));
  WalkState walk;
  walk_game_folders(wide, 0, walk, {});
  // The 1 is `wide` itself: with 256 entries read, 257 folders are visited of the 301 that exist.
  EXPECT_EQ(walk.folders, 1 + kScanFolderEntries);
  const fs::path nests = fx.dir / "nests";
  // Each version folder holds a game folder of its own, so every entry that is read leads to one
  // more visited folder.
  for (int i = 0; i < 520; ++i) fs::create_directories(nests / "versions" / fmt::format("n{}", i) / ".minecraft" / "versions");
  WalkState nested;
  walk_game_folders(nests, 0, nested, {});
  // `nests` itself plus one nested game folder for each of the 500 entries read makes 501; the
  // other 20 are not reached.
  EXPECT_EQ(nested.folders, 1 + kScanVersionEntries);
  EXPECT_EQ(list_folder(nests / "versions", 7)->size(), 7u);
}

TEST_F(ExternalScan, CandidatesAreSortedByRootThenVersionAsBytes) {
  for (const char* id : {"中文版本", "b", "B", "a"}) add_version(game, id, version_record(id));
  // ".minecraft" sorts before "A-later" as bytes.
  add_version(fx.dir / "HMCL" / "A-later", "z", version_record("z"));
  auto items = fx.scan(fx.dir / "HMCL");
  // Byte order puts digits before capitals, capitals before small letters and Chinese characters
  // after them all. "z" still comes last because the root is compared before the version.
  EXPECT_EQ(versions_of(items),
            (std::vector<std::string>{"1.20.1", "1.20.1-Fabric", "B", "a", "b", "中文版本", "z"}));
}

TEST_F(ExternalScan, AlreadyAddedMeansTheSameRootAndVersion) {
  state::Instance same;
  same.id = "a";
  same.version = "1.20.1";
  // The extra "." shows that the folders are not compared as plain text.
  same.game_dir = (fx.dir / "HMCL" / "." / ".minecraft").string();
  state::Instance elsewhere = same;
  elsewhere.id = "b";
  elsewhere.version = "1.20.1-Fabric";
  // The same version in another folder does not count as added, as is the case after a copy.
  elsewhere.game_dir = (fx.dir / "copy").string();
  (*fx.state->config.lock())->instances = {same, elsewhere};
  auto items = fx.scan(game);
  EXPECT_TRUE(find(items, "1.20.1")->already_added);
  EXPECT_FALSE(find(items, "1.20.1-Fabric")->already_added);
}

TEST_F(ExternalScan, BroadOrMissingSourcesAreRefused) {
  const char* home = std::getenv("HOME");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved = home ? home : "";
  ::setenv("HOME", (fx.dir / "home").c_str(), 1);
  // The folder must exist: an unresolvable home would make the scan skip the very check tested
  // here.
  fs::create_directories(fx.dir / "home");
  EXPECT_EQ(fx.call("scan_external_instances", {{"source", "/"}}), fail(kSourceTooBroad));
  EXPECT_EQ(fx.call("scan_external_instances", {{"source", (fx.dir / "home" / ".").string()}}), fail(kSourceTooBroad));
  // With no source the default folders under the profile are looked at.
  add_version(fx.dir / "home" / ".minecraft", "home-1", version_record("home-1"));
  auto defaults = fx.call("scan_external_instances", {{"source", nullptr}});
  ::setenv("HOME", saved.c_str(), 1);
  // HOME is put back before this line because a failing ASSERT leaves the test at once and would
  // otherwise leak the changed value into later tests.
  ASSERT_TRUE(defaults);
  ASSERT_GE((*defaults)["items"].size(), 1u);
  EXPECT_EQ((*defaults)["items"][0]["version"], "home-1");

  EXPECT_EQ(fx.call("scan_external_instances", {{"source", (fx.dir / "gone").string()}}), fail(kSourceUnreadable));
  auto nothing = fx.call("scan_external_instances", {{"source", (fx.dir / "HMCL" / ".minecraft" / "versions" / "1.20.1" / "x").string()}});
  EXPECT_EQ(nothing, fail(kSourceUnreadable));
  fs::create_directories(fx.dir / "plain");
  auto empty = fx.call("scan_external_instances", {{"source", (fx.dir / "plain").string()}});
  ASSERT_TRUE(empty);
  // A folder without versions is a success with an empty list. Comparing the dumps also fixes the
  // order of the members, items before notice.
  EXPECT_EQ(empty->dump(), nlohmann::ordered_json({{"items", nlohmann::json::array()}, {"notice", kScanNotice}}).dump());
}

}  // namespace
}  // namespace quendari::import
