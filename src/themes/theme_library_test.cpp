/*
 * Exercises the theme library both through the commands, as the page would call them, and through
 * direct calls to the loading and resolving functions. Both routes work on the same temporary
 * folder, so a test can save by command and then inspect the file's bytes, or plant a file and see
 * how loading answers. Exact messages are compared, which also pins the order of the checks when
 * an input has several faults.
 */
#include "themes/theme_library.hpp"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::themes {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A theme that passes validation with the default radius. The radius is a json value so that a
// test can pass an integer, as with 16, and see it come back as 16.0, or pass one out of range.
json custom(const std::string& id, json radius = 16) {
  return json{{"schemaVersion", 1},
              {"id", id},
              {"name", "自定义"},
              {"author", "me"},
              {"radius", radius},
              {"colors",
               {{"background", "#ffffff"}, {"surface", "#ffffff"}, {"sidebar", "#ffffff"}, {"text", "#000000"},
                {"muted", "#333333"}, {"accent", "#000000"}, {"onAccent", "#ffffff"}, {"border", "#cccccc"}}}};
}

// The command state is pointed at the temporary folder, so commands and direct calls see one
// library. `data` is declared before `fixture` and is therefore destroyed after it, which keeps
// the folder in place while the fixture shuts down.
class ThemeLibraryTest : public ::testing::Test {
 protected:
  ThemeLibraryTest() { fixture.state->data_dir = data.path(); }
  fs::path library_file() const { return theme_library_path(data.path()); }
  Result<nlohmann::ordered_json> sync(const std::string& selected, json themes) {
    return fixture.call("theme_sync_library", {{"selected", selected}, {"themes", std::move(themes)}});
  }
  fakes::TempDir data;
  fakes::CommandFixture fixture;
};

TEST_F(ThemeLibraryTest, AFreshFolderHasOreAndWritesNothing) {
  auto library = fixture.call("theme_library");
  ASSERT_TRUE(library) << library.error();
  EXPECT_EQ(library->dump(), R"({"selected":"ore","themes":[]})");
  // Reading must have no side effect: not even the folder is created.
  EXPECT_FALSE(fs::exists(data / "themes"));
}

TEST_F(ThemeLibraryTest, SavesAndReadsBackNormalised) {
  ASSERT_EQ(sync("deep", json::array())->dump(), "null");
  EXPECT_EQ(fakes::read_file(library_file()), "{\n  \"selected\": \"deep\",\n  \"themes\": []\n}");

  json theme = custom("mine");
  theme["unknown"] = true;
  // The same id is sent twice and both entries are kept, so duplicates among the custom themes are
  // neither merged nor refused.
  ASSERT_TRUE(sync("mine", json::array({theme, custom("mine")})));
  // Both entries normalise alike: the unknown key is gone, 16 became 16.0.
  const std::string entry =
      "    {\n      \"author\": \"me\",\n      \"colors\": {\n        \"accent\": \"#000000\",\n"
      "        \"background\": \"#ffffff\",\n        \"border\": \"#cccccc\",\n        \"muted\": \"#333333\",\n"
      "        \"onAccent\": \"#ffffff\",\n        \"sidebar\": \"#ffffff\",\n        \"surface\": \"#ffffff\",\n"
      "        \"text\": \"#000000\"\n      },\n      \"id\": \"mine\",\n      \"name\": \"自定义\",\n"
      "      \"radius\": 16.0,\n      \"schemaVersion\": 1\n    }";
  EXPECT_EQ(fakes::read_file(library_file()),
            "{\n  \"selected\": \"mine\",\n  \"themes\": [\n" + entry + ",\n" + entry + "\n  ]\n}");
  auto library = fixture.call("theme_library");
  ASSERT_TRUE(library);
  EXPECT_EQ((*library)["themes"].size(), 2u);
  EXPECT_EQ((*library)["themes"][0].dump(),
            R"({"author":"me","colors":{"accent":"#000000","background":"#ffffff","border":"#cccccc","muted":"#333333",)"
            R"("onAccent":"#ffffff","sidebar":"#ffffff","surface":"#ffffff","text":"#000000"},"id":"mine",)"
            R"("name":"自定义","radius":16.0,"schemaVersion":1})");
}

TEST_F(ThemeLibraryTest, RefusesWhatMayNotBeSaved) {
  ASSERT_TRUE(sync("ore", json::array({custom("kept")})));
  // The bytes of a good library are kept so that the refusals below can be shown to leave the file
  // untouched.
  const std::string before = fakes::read_file(library_file());
  // Empty objects would fail validation too, so getting the message about the count proves that
  // the count is checked first.
  json twenty_one = json::array();
  for (int i = 0; i < 21; ++i) twenty_one.push_back(json::object());  // not even themes
  auto held = fixture.state->operation_lock.try_lock();
  EXPECT_EQ(sync("ore", twenty_one).error(), "最多保存 20 个自定义主题");  // answered without the lock
  held.reset();
  EXPECT_EQ(sync("ore", json::array({custom("ore")})).error(), "自定义主题不能覆盖内置主题");
  // The selected id must be a built-in theme or one of the themes sent along; "nowhere" is
  // neither.
  EXPECT_EQ(sync("nowhere", json::array({custom("mine")})).error(), "找不到所选主题");
  // 25 is just above the largest radius, 24.
  EXPECT_EQ(sync("ore", json::array({custom("bad", 25)})).error(), "主题圆角须为 0–24");
  EXPECT_EQ(fakes::read_file(library_file()), before);
  json twenty = json::array();
  // Ids t0 to t19 make exactly twenty, the most that may be saved, and the last of them is
  // selected.
  for (int i = 0; i < 20; ++i) twenty.push_back(custom("t" + std::to_string(i)));
  EXPECT_TRUE(sync("t19", twenty));
}

TEST_F(ThemeLibraryTest, LoadingRefusesOversizedDamagedOrSpecialFiles) {
  // White space after the document is still the document: 131,072 bytes load, one more does not.
  std::string padded = R"({"selected":"deep","themes":[]})";
  // resize cuts nothing here; it fills the short document with spaces up to the limit.
  padded.resize(131072, ' ');
  fakes::write_file(library_file(), padded);
  auto largest = load_theme_library(data.path());
  ASSERT_TRUE(largest) << largest.error();
  EXPECT_EQ(largest->selected, "deep");
  fakes::write_file(library_file(), padded + " ");
  EXPECT_EQ(load_theme_library(data.path()).error(), "主题库超过大小限制");
  // In order: a missing key, a number in place of a string, text after the document, and a
  // repeated key. A plain parse would accept the first, second and fourth, so these depend on the
  // strict check.
  for (const char* text : {R"({"selected":"ore"})", R"({"selected":1,"themes":[]})", R"({"selected":"a","themes":[]} x)",
                           R"({"selected":"a","selected":"b","themes":[]})"}) {
    fakes::write_file(library_file(), text);
    EXPECT_EQ(load_theme_library(data.path()).error(), "本机主题库格式错误") << text;
  }
  // The structure is sound but the theme's radius is -1, so the theme's own message comes through
  // instead of the one for a damaged library.
  fakes::write_file(library_file(), json{{"selected", "x"}, {"themes", {custom("x", -1)}}}.dump());
  EXPECT_EQ(load_theme_library(data.path()).error(), "主题圆角须为 0–24");
  fs::remove(library_file());
  // The FIFO has no writer, so an ordinary blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo(library_file().c_str(), 0600), 0);
  EXPECT_EQ(load_theme_library(data.path()).error(), "本机主题库格式错误");
  // The link is created at the same path, so the FIFO has to go first.
  fs::remove(library_file());
  fs::create_directory_symlink(data.path(), library_file());
  EXPECT_EQ(load_theme_library(data.path()).error(), "本机主题库格式错误");
}

TEST_F(ThemeLibraryTest, ExportWritesTheContentUnchanged) {
  const fs::path target = data / "out" / "theme.json";
  json failing = custom("x");
  failing["colors"]["text"] = "#ffffff";  // no contrast: still exported
  // Four-space indentation and a final newline differ from how the library is saved, so equal
  // bytes show that the text was written as received and not serialised again.
  const std::string content = failing.dump(4) + "\n";
  ASSERT_TRUE(fixture.call("export_theme", {{"path", target.string()}, {"content", content}}));
  EXPECT_EQ(fakes::read_file(target), content);
  // The extension is compared with its case: "theme.JSON" is refused just like a wrong or missing
  // one.
  for (const char* name : {"theme.JSON", "theme.txt", "theme"}) {
    EXPECT_EQ(fixture.call("export_theme", {{"path", (data / name).string()}, {"content", content}}).error(),
              "主题须保存为 .json 文件。");
    EXPECT_FALSE(fs::exists(data / name));
  }
  json two = custom("x");
  // Export skips the contrast rule, as shown above, but still refuses a version other than 1.
  two["schemaVersion"] = 2;
  EXPECT_EQ(fixture.call("export_theme", {{"path", target.string()}, {"content", two.dump()}}).error(), "主题格式错误。");
  EXPECT_EQ(fixture.call("export_theme", {{"path", target.string()}, {"content", "{"}}).error(), "主题不是有效的 JSON");
  // 8 × 1024 × 1024 + 1 bytes. Blanks alone are not JSON either, so the message about size shows
  // that size is checked before parsing.
  EXPECT_EQ(fixture.call("export_theme", {{"path", target.string()}, {"content", std::string(8388609, ' ')}}).error(),
            "主题超过 8 MB 限制。");
}

TEST_F(ThemeLibraryTest, ResolvesThemeActions) {
  const json inline_theme = custom("x");
  std::string exact = inline_theme.dump();
  // Trailing blanks keep the JSON valid while bringing it to exactly the inline limit. The unknown
  // name passed with it does no harm, because content takes precedence.
  exact.resize(8192, ' ');
  EXPECT_TRUE(resolve_theme_action(data.path(), "nowhere", exact));
  exact.push_back(' ');
  EXPECT_EQ(resolve_theme_action(data.path(), std::nullopt, exact).error(), "主题内容过大");
  EXPECT_EQ(resolve_theme_action(data.path(), std::nullopt, "{").error(), "主题不是有效 JSON");
  // A built-in theme resolves although no library file exists yet.
  EXPECT_TRUE(resolve_theme_action(data.path(), "moss", std::nullopt));
  EXPECT_EQ(resolve_theme_action(data.path(), "nowhere", std::nullopt).error(), "找不到这个主题");
  EXPECT_EQ(resolve_theme_action(data.path(), std::nullopt, std::nullopt).error(), "请选择主题");
  fakes::write_file(theme_library_path(data.path()), "damaged");
  // "ore" is built in, yet the damaged library is met first and decides the answer.
  EXPECT_EQ(resolve_theme_action(data.path(), "ore", std::nullopt).error(), "本机主题库格式错误");
}

}  // namespace
}  // namespace quendari::themes
