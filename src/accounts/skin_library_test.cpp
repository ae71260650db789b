/*
 * Tests the storage layer directly, below the commands: creating the library, taking over the
 * older custom skin, refusing bad records, checking names and adding skins. Records are written as
 * raw text where the loader is meant to refuse them, since saving a SkinLibrary could not produce
 * most of those shapes. The tests look at the files as well as the results, because a refused
 * record has to stay untouched and a failed addition must leave nothing behind.
 */
#include "accounts/skin_library.hpp"

#include <gtest/gtest.h>

#include "accounts/skin_png_check.hpp"
#include "accounts/skin_test_images.hpp"
#include "accounts/skin_test_support.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;
using testing::read_text;
using testing::skin_test_account;
using testing::write_text;

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// A library file of `count` skins with made-up ids.
std::string library_text(std::size_t count, const json& assignments = json::object()) {
  json skins = json::array();
  for (std::size_t i = 0; i < count; ++i) {
    // 32 digits and the terminating zero. Padding i + 1 with zeros gives distinct, well-formed
    // ids: the first is 31 zeros and a 1, the hundredth ends in 64, which is 100 in hexadecimal.
    char id[33];
    std::snprintf(id, sizeof id, "%032zx", i + 1);
    skins.push_back({{"id", id}, {"name", "s" + std::to_string(i)}, {"model", "default"}, {"source", ""}, {"created_at", 1}});
  }
  return json{{"schema_version", 1}, {"skins", skins}, {"assignments", assignments}}.dump();
}

class SkinLibraryStore : public ::testing::Test, public testing::SkinFixture {
 protected:
  std::filesystem::path file() const { return data("skins/library.json"); }
};

TEST_F(SkinLibraryStore, FirstLoadCreatesAnEmptyLibrary) {
  auto library = load_skin_library(*state);
  ASSERT_TRUE(library) << library.error();
  EXPECT_TRUE(library->skins.empty());
  // The exact text also fixes the key order, which ordered_json keeps as inserted.
  EXPECT_EQ(read_text(file()), R"({"schema_version":1,"skins":[],"assignments":{}})");
}

TEST_F(SkinLibraryStore, FirstLoadTakesOverTheCustomSkin) {
  const std::string png = testing::make_png({.height = 32});
  write_text(data("skins/player.png"), png);
  write_text(data("skins/profile.json"), R"({"model":"slim","source":"x"})");
  // The Microsoft account sits between the offline ones and must be missing from the assignments
  // below.
  set_accounts({skin_test_account("a-1", "offline", "Alex"), skin_test_account("legacy-microsoft", "microsoft", "Ms"),
                skin_test_account("a-2", "offline", "Steve")});
  auto library = load_skin_library(*state);
  ASSERT_TRUE(library) << library.error();
  ASSERT_EQ(library->skins.size(), 1u);
  const auto& skin = library->skins[0];
  EXPECT_EQ(skin.name, "旧版皮肤");
  EXPECT_EQ(skin.model, "slim");
  EXPECT_EQ(skin.source, "从旧版本保留");
  EXPECT_EQ(library->assignments, (std::map<std::string, std::string>{{"a-1", skin.id}, {"a-2", skin.id}}));
  EXPECT_EQ(read_text(data("skins/library/" + skin.id + ".png")), *check_skin_png(png));
  EXPECT_EQ(read_text(data("skins/player.png")), png);  // the custom skin stays
  // Reading the file back and comparing every field shows that saving and parsing lose nothing.
  auto again = read_skin_library(*state);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *library);
}

TEST_F(SkinLibraryStore, InvalidFilesAreRefusedAndKept) {
  const std::string ok_id(32, 'a');
  const auto one_skin = [&](const json& skin) {
    return json{{"schema_version", 1}, {"skins", json::array({skin})}, {"assignments", json::object()}}.dump();
  };
  // A valid skin; the cases below alter one field at a time, so each message can come only from
  // that field.
  const json good = {{"id", ok_id}, {"name", "n"}, {"model", "slim"}, {"source", ""}, {"created_at", 5}};
  const auto with = [&](const char* key, json value) {
    json skin = good;
    skin[key] = std::move(value);
    return skin;
  };
  // Wrong shapes, such as a missing key or a time of -1, all give the damaged-record text from
  // parse_library. Records of the right shape reach validate_library, where each rule has its own
  // message.
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"schema 2", R"({"schema_version":2,"skins":[],"assignments":{}})", "皮肤库版本或数量无效。"},
      {"101 skins", library_text(101), "皮肤库版本或数量无效。"},
      {"text after the value", R"({"schema_version":1,"skins":[],"assignments":{}} x)", "皮肤库记录损坏，原皮肤文件已保留。"},
      {"missing key", R"({"schema_version":1,"skins":[]})", "皮肤库记录损坏，原皮肤文件已保留。"},
      {"negative time", one_skin(with("created_at", -1)), "皮肤库记录损坏，原皮肤文件已保留。"},
      {"upper-case id", one_skin(with("id", std::string(32, 'A'))), "皮肤记录无效，请重新打开皮肤管理。"},
      {"bad model", one_skin(with("model", "Slim")), "请选择经典或纤细模型。"},
      {"blank name", one_skin(with("name", "  ")), "皮肤名称须为 1–40 个字，不能包含换行。"},
      {"duplicate", json{{"schema_version", 1}, {"skins", {good, good}}, {"assignments", json::object()}}.dump(),
       "皮肤库包含重复记录。"},
      {"dangling assignment", library_text(2, {{"acc", std::string(32, 'f')}}), "皮肤库包含失效的账号关联。"},
  };
  for (const auto& c : cases) {
    write_text(file(), c.text);
    // Loaded twice because a first attempt that replaced the bad file with an empty library would
    // let the second succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto library = load_skin_library(*state);
      ASSERT_FALSE(library) << c.what;
      EXPECT_EQ(library.error(), c.message) << c.what;
    }
    EXPECT_EQ(read_text(file()), c.text) << c.what;
  }
}

TEST(SkinLibraryNames, CountCharactersAndRefuseControls) {
  // Forty times 皮 is 120 bytes, so accepting it shows that characters are counted. The ideographic
  // space U+3000 is trimmed at the end of a name, while a tab, a newline or U+0085 in the middle
  // is refused.
  struct Case {
    std::string name;
    std::optional<std::string> stored;
  } cases[] = {
      {repeat("皮", 40), repeat("皮", 40)},
      {repeat("皮", 41), std::nullopt},
      {"  Alex\u3000", "Alex"},
      {"a\tb", std::nullopt},
      {"a\nb", std::nullopt},
      {"a\u0085b", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = check_skin_name(c.name);
    if (c.stored) {
      ASSERT_TRUE(checked) << c.name;
      EXPECT_EQ(*checked, *c.stored);
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), "皮肤名称须为 1–40 个字，不能包含换行。");
    }
  }
}

TEST_F(SkinLibraryStore, AddingSkins) {
  auto library = load_skin_library(*state);
  ASSERT_TRUE(library);
  // Name and source are treated differently: the name is trimmed, and the source of 200 characters
  // is cut to 120 without an error.
  auto id = add_library_skin(*state, *library, testing::skin_png(), "  新的  ", repeat("源", 200), "slim");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(library->skins.back().name, "新的");
  EXPECT_EQ(library->skins.back().source, repeat("源", 120));
  // The library in memory and the saved record must agree after an addition.
  EXPECT_EQ(*read_skin_library(*state), *library);

  // A full library refuses before the image is looked at.
  write_text(file(), library_text(100));
  auto full = load_skin_library(*state);
  ASSERT_TRUE(full) << full.error();
  // The text is no PNG, so getting the limit message proves that the count is tested first.
  auto refused = add_library_skin(*state, *full, "not a png", "x", "", "default");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "最多保存 100 款皮肤，请先移除不再使用的皮肤。");
}

TEST_F(SkinLibraryStore, FailedSaveRemovesTheNewImage) {
  // Built by hand because load_skin_library would find the folder at the library's path and refuse
  // to read it.
  SkinLibrary library;
  // A folder where the library file belongs: the image write succeeds, the save cannot.
  std::filesystem::create_directories(file());
  auto id = add_library_skin(*state, library, testing::skin_png(), "x", "", "default");
  ASSERT_FALSE(id);
  // Both halves of the undo are checked: the skin is gone from the caller's library, and its image
  // from the folder.
  EXPECT_TRUE(library.skins.empty());
  EXPECT_TRUE(std::filesystem::is_empty(data("skins/library")));
}

}  // namespace
}  // namespace quendari::accounts
