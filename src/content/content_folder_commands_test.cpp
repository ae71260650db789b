/*
 * Runs the content page's commands by name against a temporary instance and checks both the answer
 * and the files left on disk. Each test lays out folders and option files, then lists, toggles,
 * opens or imports through the fixture's helpers. Switching a mod renames its file, while
 * switching a shader or resource pack rewrites an options file, so the tests compare folder names
 * in one case and exact file text in the other.
 */
#include "content/content_folder_commands.hpp"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "content/option_commands.hpp"
#include "content/option_files.hpp"
#include "platform/desktop_open.hpp"
#include "platform/headless_app.hpp"

namespace quendari::content {
namespace {

namespace fs = std::filesystem;

using nlohmann::json;
using testing::ContentInstance;
using testing::folder_names;
using testing::read_file;
using testing::write_file;

// The OptiFine entry is added to the Fabric libraries, so such an instance has a mod loader as
// well as shader support.
json libraries(bool optifine) {
  json libs = testing::fabric_libraries();
  if (optifine) libs.push_back({{"name", "optifine:OptiFine:1.20.1_HD_U_I6"}});
  return libs;
}

class ContentFolders : public ::testing::Test {
 protected:
  std::unique_ptr<ContentInstance> inst = std::make_unique<ContentInstance>();
  platform::HeadlessApp app;

  // Replaces the fixture's instance, so call it before writing files or taking paths from game().
  void make(bool optifine, const std::string& game = "1.20.1") {
    inst = std::make_unique<ContentInstance>(libraries(optifine), "Fabric", game);
  }
  void add_iris() { inst->jar("iris.jar", {{"fabric.mod.json", R"({"id":"iris"})"}}); }
  fs::path game() const { return inst->game_dir(); }

  // Goes through the registered binding instead of calling the function directly, so the command's
  // name and the decoding of its arguments are tested too.
  Result<nlohmann::ordered_json> invoke(std::string_view name, json args) {
    for (const auto& binding : option_command_bindings()) {
      if (binding.name != name) continue;
      state::AppContext ctx{app, inst->state};
      return binding.handler(ctx, args);
    }
    return fail("no such command");
  }
  Result<nlohmann::ordered_json> list(const std::string& kind) { return invoke("instance_content", {{"id", "inst"}, {"kind", kind}}); }
  Result<nlohmann::ordered_json> toggle(const std::string& kind, const std::string& name, bool on) {
    return invoke("content_toggle", {{"id", "inst"}, {"kind", kind}, {"name", name}, {"on", on}});
  }
  // "name:on" for each listed item.
  std::string items(const std::string& kind) {
    // A failed listing becomes text, so a comparison with the expected items shows the error
    // instead of crashing.
    auto listing = list(kind);
    if (!listing) return "error: " + listing.error();
    std::string out;
    for (const auto& item : (*listing)["items"]) {
      out += item["name"].get<std::string>() + (item["enabled"].get<bool>() ? ":on " : ":off ");
    }
    return out;
  }
};

TEST_F(ContentFolders, ModsListingByLowerCaseEndingsSkipsDotNamesAndLinks) {
  inst->jar("A.jar", {{"a.txt", "a"}});
  inst->jar("b.JAR.disabled", {{"b.txt", "b"}});
  write_file(inst->mods() / "readme.txt", "hi");
  fs::create_directories(inst->mods() / ".hidden.jar");
  // The link has a matching ending and a valid target, so only its being a link keeps it out of
  // the listing.
  fs::create_symlink(inst->mods() / "A.jar", inst->mods() / "link.jar");
  auto listing = list("mods");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ((*listing)["mods"], true);
  EXPECT_EQ((*listing)["shaders"], false);
  EXPECT_EQ((*listing)["simulation"], true);
  EXPECT_EQ((*listing)["version"], "1.20.1");
  EXPECT_EQ((*listing)["running"], false);
  EXPECT_EQ((*listing)["video"].dump(), R"({"fov":70,"render_distance":8,"simulation_distance":5,"brightness":50})");
  // Five entries lie in the folder: the text file, the dot name and the link drop out, leaving
  // two.
  ASSERT_EQ((*listing)["items"].size(), 2u);
  const auto& a = (*listing)["items"][0];
  EXPECT_EQ(a["name"], "A.jar");
  EXPECT_EQ(a["size"], fs::file_size(inst->mods() / "A.jar"));
  // The bound holds for milliseconds since the epoch; the same time in seconds, around 1.7
  // billion, would fail it.
  EXPECT_GT(a["modified"].get<std::uint64_t>(), 1'600'000'000'000u);
  EXPECT_EQ(items("mods"), "A.jar:on b.JAR.disabled:off ");
}

TEST_F(ContentFolders, MissingFolderListsNothingAndUnknownKindsAreRefused) {
  // A folder that does not exist yet is an empty listing, not an error.
  EXPECT_EQ(items("screenshots"), "");
  EXPECT_EQ(list("worlds").error(), "未知的内容分类");
  EXPECT_EQ(list("mods").value()["items"].size(), 0u);
}

TEST_F(ContentFolders, ModTogglesRenameWithoutReplacing) {
  inst->jar("b.JAR.disabled", {{"b.txt", "b"}});
  inst->jar("Y.jar.DISABLED", {{"x.txt", "x"}});
  inst->jar("x.jar", {{"x.txt", "1"}});
  inst->jar("x.jar.disabled", {{"x.txt", "2"}});
  // Enabling removes the exact ending .disabled, giving b.JAR. Disabling that file is then
  // refused, because this direction wants a lower-case .jar even though the listing accepts either
  // case.
  ASSERT_TRUE(toggle("mods", "b.JAR.disabled", true));
  EXPECT_EQ(toggle("mods", "b.JAR", false).error(), "只能停用 JAR 模组");
  // Listed off by the lower-case test, but there is no exact ending to remove.
  EXPECT_EQ(items("mods"), "b.JAR:on x.jar:on x.jar.disabled:off Y.jar.DISABLED:off ");
  EXPECT_TRUE(toggle("mods", "Y.jar.DISABLED", true));
  // Disabling x.jar would give x.jar.disabled, which is taken, so both files must survive.
  EXPECT_EQ(toggle("mods", "x.jar", false).error(), "同名文件已存在，请先检查文件夹。");
  EXPECT_EQ(toggle("mods", "gone.jar", false).error(), kContentGone);
  EXPECT_EQ(toggle("mods", "../x.jar", false).error(), "文件名无效");
  // The enabled Y.jar.DISABLED kept its name. These names sort by byte, so Y comes before b,
  // whereas the listing above ignores case and puts Y last.
  EXPECT_EQ(folder_names(inst->mods()),
            (std::vector<std::string>{"Y.jar.DISABLED", "b.JAR", "x.jar", "x.jar.disabled"}));
}

TEST_F(ContentFolders, ScreenshotsCannotBeSwitchedAndRunningGamesRefuseToggles) {
  write_file(game() / "screenshots/2024.PNG", "png");
  EXPECT_EQ(items("screenshots"), "2024.PNG:on ");
  EXPECT_EQ(toggle("screenshots", "2024.PNG", false).error(), "此分类不支持启用或停用");
  inst->jar("a.jar", {{"a.txt", "a"}});
  (*inst->state->processes.lock())->emplace("inst", state::RunningGame{"inst", 9});
  // A running game blocks changes only; the listing still works and reports the state in its
  // running field.
  EXPECT_EQ(toggle("mods", "a.jar", false).error(), "请先在游戏中保存并退出，再修改实例文件。");
  EXPECT_EQ(list("mods").value()["running"], true);
}

TEST_F(ContentFolders, OptiFineShaderPacks) {
  make(true);
  fs::create_directories(game() / "shaderpacks/P");
  write_file(game() / "shaderpacks/Q.zip", "zip");
  // Neither a folder nor a zip, so it must not appear among the packs.
  write_file(game() / "shaderpacks/notes.txt", "");
  write_file(game() / "optionsshaders.txt", "shaderPack=OFF\nantialiasingLevel=0\n");
  EXPECT_EQ(items("shaders"), "P:off Q.zip:off ");
  ASSERT_TRUE(toggle("shaders", "P", true));
  // The old shaderPack line is dropped and the new settings are appended, while the unrelated
  // antialiasing line is kept.
  EXPECT_EQ(read_file(game() / "optionsshaders.txt"), "antialiasingLevel=0\nshaderPack=P\nshadersModEnabled=true\n");
  EXPECT_EQ(items("shaders"), "P:on Q.zip:off ");
  // The file holds a single selection, so switching off Q.zip while P is selected writes OFF for
  // the instance.
  ASSERT_TRUE(toggle("shaders", "Q.zip", false));
  EXPECT_EQ(read_file(game() / "optionsshaders.txt"), "antialiasingLevel=0\nshaderPack=OFF\nshadersModEnabled=false\n");
}

TEST_F(ContentFolders, IrisShaderPacksCompareUnescapedNames) {
  add_iris();
  write_file(game() / "shaderpacks/My Pack#1.zip", "zip");
  // On disk the space and the # carry a backslash, while the listing and the toggle use the plain
  // file name. Matching therefore needs the value unescaped first, and writing needs it escaped
  // again.
  write_file(game() / "config/iris.properties", "shaderPack=My\\ Pack\\#1.zip\nenableShaders=true\n");
  EXPECT_EQ(items("shaders"), "My Pack#1.zip:on ");
  write_file(game() / "config/iris.properties", "shaderPack=My\\ Pack\\#1.zip\nenableShaders=false\n");
  // The pack is still the selected one here, but it counts as on only when enableShaders is true
  // as well.
  EXPECT_EQ(items("shaders"), "My Pack#1.zip:off ");
  ASSERT_TRUE(toggle("shaders", "My Pack#1.zip", true));
  EXPECT_EQ(read_file(game() / "config/iris.properties"), "shaderPack=My\\ Pack\\#1.zip\nenableShaders=true\n");
  ASSERT_TRUE(toggle("shaders", "My Pack#1.zip", false));
  // Switching off clears the selection in addition to the flag.
  EXPECT_EQ(read_file(game() / "config/iris.properties"), "shaderPack=\nenableShaders=false\n");
}

TEST_F(ContentFolders, ShadersNeedIrisOrOptiFine) {
  write_file(game() / "shaderpacks/Q.zip", "zip");
  // The default instance has Fabric but no Iris jar and no OptiFine library, and a loader alone
  // does not make shader packs manageable.
  EXPECT_EQ(toggle("shaders", "Q.zip", true).error(), "未检测到 Iris 或 OptiFine。安装兼容的光影组件后可管理光影包。");
}

TEST_F(ContentFolders, ResourcePackEntriesFollowTheVersion) {
  // 1.12.2 lists a pack by its bare name and 1.20.1 with file/ in front.
  for (const auto& [version, entry] :
       std::vector<std::pair<std::string, std::string>>{{"1.12.2", "\"R.zip\""}, {"1.20.1", "\"file/R.zip\""}}) {
    make(false, version);
    write_file(game() / "resourcepacks/R.zip", "zip");
    // Both spellings are present at once. Switching off must remove the two of them whatever the
    // version, and switching on again writes only the version's own form.
    write_file(game() / "options.txt", "resourcePacks:[\"vanilla\",\"R.zip\",\"file/R.zip\"]\nlang:zh_cn\n");
    EXPECT_EQ(items("resources"), "R.zip:on ") << version;
    ASSERT_TRUE(toggle("resources", "R.zip", false));
    // The rewritten line moves to the end of the file, behind lang.
    EXPECT_EQ(read_file(game() / "options.txt"), "lang:zh_cn\nresourcePacks:[\"vanilla\"]\n");
    EXPECT_EQ(items("resources"), "R.zip:off ");
    ASSERT_TRUE(toggle("resources", "R.zip", true));
    EXPECT_EQ(read_file(game() / "options.txt"), "lang:zh_cn\nresourcePacks:[\"vanilla\"," + entry + "]\n") << version;
  }
  // The value is not a JSON list, so the toggle starts a new one and vanilla is not carried over.
  // The instance is the 1.20.1 one from the last pass of the loop.
  write_file(game() / "options.txt", "resourcePacks:vanilla\n");
  ASSERT_TRUE(toggle("resources", "R.zip", true));
  EXPECT_EQ(read_file(game() / "options.txt"), "resourcePacks:[\"file/R.zip\"]\n");
}

TEST_F(ContentFolders, ListingExaminesAtMostTwoThousandEntries) {
  fs::create_directories(game() / "resourcepacks");
  // Five more files than the limit, so the listing has to be cut off and not refused.
  for (int i = 0; i < 2005; ++i) write_file(game() / "resourcepacks" / ("p" + std::to_string(i) + ".zip"), "");
  EXPECT_EQ(list("resources").value()["items"].size(), kListingMaxEntries);
}

TEST_F(ContentFolders, OversizedOptionsFailsEveryListing) {
  write_file(game() / "options.txt", std::string(kConfigMaxBytes + 1, '#'));
  // Mods and screenshots fail too, although none of their items come from options.txt.
  for (const char* kind : {"mods", "shaders", "resources", "screenshots"}) {
    EXPECT_EQ(list(kind).error(), kConfigTooLarge) << kind;
  }
}

TEST_F(ContentFolders, OpenWithoutNameCreatesTheFolderAndCallsTheOpener) {
  const fs::path record = inst->dir / "opened";
  const fs::path script = inst->dir / "opener";
  // The script writes its arguments to a temporary name and then renames it, so the record appears
  // complete and the wait below cannot read half a line.
  write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".tmp'\nmv '" + record.string() +
                         ".tmp' '" + record.string() + "'\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  platform::set_desktop_opener(script.string());
  auto opened = invoke("content_open", {{"id", "inst"}, {"kind", "resources"}});
  EXPECT_EQ(invoke("content_open", {{"id", "inst"}, {"kind", "resources"}, {"name", "none.zip"}}).error(),
            kContentGone);
  // The opener is process-wide, so it is put back before the first assertion that could end the
  // test.
  platform::set_desktop_opener("xdg-open");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->is_null());
  EXPECT_TRUE(fs::is_directory(game() / "resourcepacks"));
  // The command can return before the script has finished, so the record is polled for, for ten
  // seconds at most.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(read_file(record), fs::canonical(game() / "resourcepacks").string() + "\n");
}

TEST_F(ContentFolders, ImportAnswersTheCount) {
  fakes::write_zip(inst->dir / "new.jar", {{"fabric.mod.json", R"({"id":"new"})"}});
  auto count = invoke("content_import", {{"id", "inst"}, {"kind", "mods"}, {"paths", {(inst->dir / "new.jar").string()}}});
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 1);
  EXPECT_TRUE(fs::exists(inst->mods() / "new.jar"));
  // A plain string is not taken as a list of one; the error names both the argument and the
  // command.
  EXPECT_EQ(invoke("content_import", {{"id", "inst"}, {"kind", "mods"}, {"paths", "x"}}).error(),
            "invalid args `paths` for command `content_import`: invalid type: string \"x\", expected a sequence");
}

}  // namespace
}  // namespace quendari::content
