/*
 * Checks the world listing by writing saves into an instance folder, calling the command through
 * the fixture and comparing the JSON it answers. The list helper turns a failed call into a test
 * failure and a null value, so the tests that expect an error call the command directly. Where the
 * result depends on the order in which the system returns folder entries, the tests read that
 * order themselves and derive the expectation from it. This relies on an unchanged folder being
 * listed in the same order twice.
 */
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "worlds/level_test_support.hpp"
#include "worlds/management_commands.hpp"
#include "worlds/management_test_support.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;
using nlohmann::json;

class ListWorlds : public ::testing::Test {
 protected:
  fs::path saves() const { return f.game_dir / "saves"; }
  json list() {
    auto listed = f.call(list_worlds_command, json{{"id", "inst"}});
    EXPECT_TRUE(listed.has_value()) << (listed ? "" : listed.error());
    // Plain json sorts members by name, so the dumps compared below do not depend on the order in
    // which the command wrote them.
    return listed ? json(*listed) : json();
  }
  // Gives null for a folder that is not listed.
  json entry_of(const json& listed, const std::string& folder) {
    for (const auto& entry : listed) {
      if (entry["folder"] == folder) return entry;
    }
    return nullptr;
  }
  // The listing order of the saves folder, as the system gives it.
  std::vector<std::string> listing_order() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(saves())) names.push_back(entry.path().filename().string());
    return names;
  }

  WorldsFixture f;
};

// A saves folder that cannot be opened counts as empty, so the answer is an empty array and not an
// error.
TEST_F(ListWorlds, NoSavesFolderListsNothing) { EXPECT_EQ(list().dump(), "[]"); }

TEST_F(ListWorlds, UnknownInstanceIsAnError) {
  auto listed = f.call(list_worlds_command, json{{"id", "other"}});
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), "找不到这个实例，请刷新列表。");
}

TEST_F(ListWorlds, ASaveShowsItsNameCheatsLastPlayAndListableRules) {
  // One save holds every kind of rule value at once: strings, Int and Byte are listed, Short and
  // Long are left out. The byte \xFF in the name is invalid UTF-8 and must come back as the
  // replacement character.
  write_level(saves() / "World" / "level.dat",
              level_document({
                  {"LevelName", text_value("我的世界 \xFF")},
                  {"allowCommands", byte_value(1)},
                  {"LastPlayed", long_value(1'700'000'000'123)},
                  {"GameRules",
                   NbtValue(NbtCompound{{
                       {"doDaylightCycle", text_value("true")},
                       {"randomTickSpeed", text_value("3")},
                       {"spawnChunkRadius", int_value(-2)},
                       {"keepInventory", byte_value(0)},
                       {"pvp", byte_value(7)},
                       {"shortRule", short_value(5)},
                       {"longRule", long_value(5)},
                       {"motto", text_value("hello")},
                   }})},
              }));
  write_file(saves() / "World" / "icon.png", png_of_size(20));
  const json listed = list();
  ASSERT_EQ(listed.size(), 1u);
  // Rules stay in their stored order. The 20 icon bytes become 28 base64 characters, the last of
  // them padding.
  EXPECT_EQ(listed[0].dump(),
            R"({"allow_commands":true,"error":null,"folder":"World","icon":"data:image/png;base64,iVBORw0KGgpwcHBwcHBwcHBwcHA=",)"
            R"("last_played":1700000000123,"name":"我的世界 �","rules":[)"
            R"({"key":"doDaylightCycle","kind":"bool","value":"true"},{"key":"randomTickSpeed","kind":"number","value":"3"},)"
            R"({"key":"spawnChunkRadius","kind":"number","value":"-2"},{"key":"keepInventory","kind":"bool","value":"false"},)"
            R"({"key":"pvp","kind":"bool","value":"true"},{"key":"motto","kind":"number","value":"hello"}]})");
}

TEST_F(ListWorlds, OnlySavesAreListedAndDamagedOnesShowTheirError) {
  write_file(saves() / "notes.txt", "not a save");
  fs::create_directories(saves() / "NoLevel" / "region");
  write_file(saves() / "Damaged" / "level.dat", "not gzip");
  const json listed = list();
  // Only Damaged remains. Having a level.dat makes a folder a save, whether or not that file can
  // be read.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].dump(), R"({"allow_commands":false,"error":"level.dat 不是有效 GZIP NBT","folder":"Damaged",)"
                              R"("icon":null,"last_played":0,"name":"Damaged","rules":[]})");
}

TEST_F(ListWorlds, IconsAreShownOnlyForSmallPngs) {
  struct Case {
    const char* folder;
    std::string icon;
    bool shown;
  };
  // The size limit includes 262,144 itself, so one byte more hides the icon. Jpeg starts with the
  // wrong bytes, and Short has only 7 of the 8 bytes of the PNG signature.
  const std::vector<Case> cases{
      {"Exact", png_of_size(262'144), true},
      {"OneMore", png_of_size(262'145), false},
      {"Jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(100, 'j'), false},
      {"Short", std::string("\x89PNG\r\n\x1a", 7), false},
  };
  for (const auto& c : cases) {
    write_level(saves() / c.folder / "level.dat", level_document({}));
    write_file(saves() / c.folder / "icon.png", c.icon);
  }
  write_level(saves() / "NoIcon" / "level.dat", level_document({}));
  const json listed = list();
  // The count shows that no folder is missing before the icons are looked up by name.
  ASSERT_EQ(listed.size(), cases.size() + 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const json icon = entry_of(listed, c.folder)["icon"];
    EXPECT_EQ(icon.is_string(), c.shown);
    if (c.shown) {
      // 22 is the length of "data:image/png;base64,". Base64 writes 4 characters for each started
      // group of 3 bytes: 262,144 bytes make 87,382 groups and so 349,528 characters.
      EXPECT_EQ(icon.get<std::string>().size(), 22 + 4 * ((262'144 + 2) / 3));
    }
  }
  EXPECT_TRUE(entry_of(listed, "NoIcon")["icon"].is_null());
}

// A document without Data keeps its facts in the root; snake_case names are
// the fallback; a GameRules that is no compound hides every rule.
TEST_F(ListWorlds, WhereTheFactsAreFound) {
  write_level(saves() / "Root" / "level.dat",
              formats::NbtRoot{"", NbtValue(NbtCompound{{
                                       {"LevelName", text_value("Flat")},
                                       {"allow_commands", byte_value(1)},
                                       {"game_rules", NbtValue(NbtCompound{{{"pvp", byte_value(1)}}})},
                                   }})});
  // Here the facts exist in forms that must not count: LevelName and LastPlayed are Int, so the
  // folder name and 0 are used. The byte 2 does not allow commands, although any nonzero byte of a
  // rule shows as true.
  write_level(saves() / "Hidden" / "level.dat",
              level_document({
                  {"LevelName", int_value(5)},
                  {"allowCommands", byte_value(2)},
                  {"LastPlayed", int_value(9)},
                  {"GameRules", int_value(1)},
                  {"game_rules", NbtValue(NbtCompound{{{"pvp", byte_value(1)}}})},
              }));
  const json listed = list();
  const json root = entry_of(listed, "Root");
  EXPECT_EQ(root["name"], "Flat");
  EXPECT_EQ(root["allow_commands"], true);
  EXPECT_EQ(root["rules"].dump(), R"([{"key":"pvp","kind":"bool","value":"true"}])");
  const json hidden = entry_of(listed, "Hidden");
  EXPECT_EQ(hidden["name"], "Hidden");
  EXPECT_EQ(hidden["allow_commands"], false);
  EXPECT_EQ(hidden["last_played"], 0);
  EXPECT_EQ(hidden["rules"].dump(), "[]");
}

TEST_F(ListWorlds, NewestFirstWithTiesInListingOrderAndUnplayedLast) {
  // Three saves share the time 5 to test ties. The two without LastPlayed count as 0 and therefore
  // come last.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> saves_made{
      {"a", 5}, {"b", std::nullopt}, {"c", 5}, {"d", 9}, {"e", 5}, {"f", std::nullopt}};
  for (const auto& [name, played] : saves_made) {
    std::vector<NbtEntry> data;
    if (played) data.push_back({"LastPlayed", long_value(*played)});
    write_level(saves() / name / "level.dat", level_document(std::move(data)));
  }
  // Read after the last save is written, since each new folder may change the order.
  const auto order = listing_order();
  // The system decides how ties come out, so they cannot be written down as a fixed sequence. This
  // sorts a group of names by their position in the order just read.
  auto in_listing_order = [&](std::vector<std::string> names) {
    std::stable_sort(names.begin(), names.end(), [&](const std::string& x, const std::string& y) {
      return std::find(order.begin(), order.end(), x) < std::find(order.begin(), order.end(), y);
    });
    return names;
  };
  std::vector<std::string> expected{"d"};
  for (const auto& group : {in_listing_order({"a", "c", "e"}), in_listing_order({"b", "f"})}) {
    expected.insert(expected.end(), group.begin(), group.end());
  }
  std::vector<std::string> got;
  for (const auto& entry : list()) got.push_back(entry["folder"]);
  EXPECT_EQ(got, expected);
}

// Every folder entry counts towards the 500 examined, save or not.
TEST_F(ListWorlds, OnlyFiveHundredEntriesAreExamined) {
  const std::string level = *pack_level_dat(level_document({}));
  // With the plain file and the empty folder below, these 499 saves make 501 entries, one more
  // than the limit, so exactly one entry goes unexamined.
  for (int i = 0; i < 499; ++i) write_file(saves() / ("s" + std::to_string(i)) / "level.dat", level);
  write_file(saves() / "plain-file", "x");
  fs::create_directories(saves() / "empty-folder");
  const auto order = listing_order();
  ASSERT_EQ(order.size(), 501u);
  std::set<std::string> expected;
  // Which entry falls outside depends on the system, so the expectation is built from the first
  // 500. Names starting with "s" are the saves: 498 are expected if the last entry is a save, else
  // 499.
  for (std::size_t i = 0; i < 500; ++i) {
    if (order[i].starts_with("s")) expected.insert(order[i]);
  }
  std::set<std::string> got;
  for (const auto& entry : list()) got.insert(entry["folder"].get<std::string>());
  EXPECT_EQ(got, expected);
  // Holds whether the entry beyond the limit is a save or not.
  EXPECT_FALSE(got.contains(order[500]));
}

TEST_F(ListWorlds, ALinkedIconFailsTheListing) {
  write_level(saves() / "World" / "level.dat", level_document({}));
  write_file(f.root / "elsewhere.png", png_of_size(20));
  // The target is a small PNG that would be shown if it were a plain file, so only the link can
  // cause the refusal.
  fs::create_symlink(f.root / "elsewhere.png", saves() / "World" / "icon.png");
  auto listed = f.call(list_worlds_command, json{{"id", "inst"}});
  // A damaged level.dat is reported inside its own entry, but this error replaces the whole
  // answer.
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), "自动化不允许跟随符号链接。");
}

}  // namespace
}  // namespace quendari::worlds
