/*
 * Runs whole installs against a fake server and a temporary instance. The fixture serves a small
 * jar from the CDN host and a project from the API host; each test adds the version answer it
 * needs, calls install(), and then compares the message, the requests made and the folders left
 * behind. Exact request targets matter here, because they show which lookup path was taken.
 */
#include "content/modrinth_install.hpp"

#include <cctype>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "content/modrinth_query.hpp"
#include "content/modrinth_test_support.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ContentInstance;
using testing::folder_names;
using testing::read_file;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// Decoded, the filters read game_versions=["1.20.1"] and loaders=["fabric"], both taken from the
// instance.
constexpr const char* kSodiumVersions =
    "/v2/project/AANobbMI/version?include_changelog=false&game_versions=%5B%221.20.1%22%5D"
    "&loaders=%5B%22fabric%22%5D";

class ModrinthInstall : public testing::ModrinthTest {
 protected:
  ModrinthInstall() {
    // The install builds its own client from the state, so the redirection to the fake server has
    // to be placed there.
    inst.state->net_overrides = server.overrides();
    // Written beside the mods folder, not into it, so the mods folder starts out empty.
    fakes::write_zip(inst.dir / "sodium.jar", {{"fabric.mod.json", R"({"id":"sodium"})"}});
    jar_bytes = read_file(inst.dir / "sodium.jar");
    server.route("cdn.modrinth.com", "/data/AANobbMI/sodium-fabric.jar", {.body = jar_bytes});
    api_json("/project/sodium", R"({"id":"AANobbMI","slug":"sodium","title":"Sodium"})");
  }

  // One version with one file of the given fields.
  void versions_with_file(const json& file, const std::string& project = "AANobbMI") {
    api_json("/project/" + project + "/version", json::array({{{"id", "V1"}, {"files", json::array({file})}}}).dump());
  }
  json sodium_file() const {
    // The hash is given in upper case so that a successful install also covers the lowering before
    // the comparison.
    return {{"url", "https://cdn.modrinth.com/data/AANobbMI/sodium-fabric.jar"},
            {"filename", "sodium-fabric.jar"},
            {"primary", true},
            {"hashes", {{"sha1", to_upper(fakes::sha1_hex(jar_bytes))}}}};
  }
  static std::string to_upper(std::string text) {
    // std::toupper is undefined for negative values, hence the cast through unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }
  Result<std::string> install(std::string_view kind, std::string_view query,
                              const std::optional<std::string>& project = std::nullopt) {
    return modrinth_install_project(*inst.state, "inst", kind, query, cancel, project);
  }
  std::size_t cdn_requests() const {
    std::size_t n = 0;
    // The comparison adds 1 for each logged request to the CDN host.
    for (const auto& r : server.requests()) n += r.host == "cdn.modrinth.com";
    return n;
  }
  fs::path downloads() const { return inst.state->data_dir / "downloads" / "modrinth"; }

  ContentInstance inst;
  std::string jar_bytes;
  // Shared with the code under test: storing true here or from another thread cancels a running
  // install.
  runtime::CancelFlag cancel = runtime::make_cancel_flag();
};

TEST_F(ModrinthInstall, IntoAFabricInstance) {
  versions_with_file(sodium_file());
  // The spaces around "sodium" are trimmed before the fetch. As that succeeds, the query is not
  // used, and the title comes from the project.
  EXPECT_EQ(install("mods", "钠", std::string(" sodium ")), "已从 Modrinth 安装「Sodium」到 mods（1 个文件）");
  // The downloaded file is imported under its download name.
  EXPECT_EQ(folder_names(inst.mods()), Names{"AANobbMI-sodium-fabric.jar"});
  EXPECT_EQ(read_file(inst.mods() / "AANobbMI-sodium-fabric.jar"), jar_bytes);
  EXPECT_EQ(folder_names(downloads()), Names{});
  // Two API requests and no search: the project, then its versions.
  EXPECT_EQ(api_targets(), (Names{"/v2/project/sodium", kSodiumVersions}));
  // A second install meets the file it put there and leaves it alone.
  auto again = install("mods", "钠", std::string("sodium"));
  EXPECT_EQ(again, fail("「AANobbMI-sodium-fabric.jar」已存在，已导入 0 个文件；请检查文件夹后再试。")) << again.value_or("");
  // The failed import leaves its download behind, unlike the successful one above.
  EXPECT_EQ(folder_names(downloads()), Names{"AANobbMI-sodium-fabric.jar"});
}

TEST_F(ModrinthInstall, AFailedProjectFetchFallsBackToTheSearch) {
  fakes::Route gone;
  gone.status = 404;
  api("/project/sodium", gone);
  // The wanted project is listed second, so simply taking the first hit would fail this test.
  api_json("/search", R"({"hits":[{"slug":"other","project_id":"XXXXXXXX","title":"Other"},
                                  {"slug":"sodium","project_id":"AANobbMI","title":"Sodium"}]})");
  versions_with_file(sodium_file());
  EXPECT_EQ(install("mods", "钠", std::string("sodium")), "已从 Modrinth 安装「Sodium」到 mods（1 个文件）");
  auto targets = api_targets();
  ASSERT_EQ(targets.size(), 3u);
  // The search sends the query, not the project text: %E9%92%A0 is "钠" in UTF-8. The limit is the
  // 10 that the install passes.
  EXPECT_EQ(targets[1], "/v2/search?query=%E9%92%A0&facets=%5B%5B%22project_type%3Amod%22%5D%5D&limit=10");
}

TEST_F(ModrinthInstall, RefusedBeforeDownloading) {
  json no_hash = sodium_file();
  no_hash.erase("hashes");
  json bad_hash = sodium_file();
  bad_hash["hashes"]["sha1"] = "not-a-sha1";
  json zip_mod = sodium_file();
  zip_mod["filename"] = "sodium.zip";
  json no_url = sodium_file();
  no_url.erase("url");
  json hidden = sodium_file();
  // The folder part is dropped first; what is refused is the leading dot of ".sodium.jar".
  hidden["filename"] = "dir/.sodium.jar";
  struct Case {
    json file;
    std::string error;
  };
  const Case cases[] = {
      {no_hash, "Modrinth 文件缺少校验值，未安装。"},
      {bad_hash, "Modrinth 文件缺少校验值，未安装。"},
      {zip_mod, "模组文件必须是 JAR。"},
      {no_url, "缺少下载地址"},
      {hidden, "下载文件名不安全。"},
  };
  for (const auto& c : cases) {
    // Replaces the version answer for each row, while the project route from the fixture stays the
    // same.
    versions_with_file(c.file);
    EXPECT_EQ(install("mods", "sodium", std::string("sodium")), fail(c.error)) << c.file.dump();
  }
  // Every row is refused on the version answer alone, so the file itself is not requested.
  EXPECT_EQ(cdn_requests(), 0u);
  EXPECT_EQ(folder_names(inst.mods()), Names{});
}

TEST_F(ModrinthInstall, ShadersNeedIrisOrOptiFineBeforeAnyRequest) {
  EXPECT_EQ(install("shaders", "bsl"), fail("未检测到已启用的 Iris 或 OptiFine，请先安装光影加载组件。"));
  // Kinds are matched with their case, so "Mods" is not "mods".
  EXPECT_EQ(install("Mods", "bsl"), fail("内容类型须为 mods、shaders 或 resources。"));
  // The flag stays set for the rest of the test, so this case has to come last.
  cancel->store(true);
  EXPECT_EQ(install("mods", "sodium"), fail("已取消。"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModrinthInstall, AFileWithoutNameIsSavedAsContentBin) {
  // A shader pack with no "filename": saved under the identifier's first eight
  // characters and "content.bin", which the import then refuses, so it stays.
  inst.jar("iris.jar", {{"fabric.mod.json", R"({"id":"iris"})"}});
  // The identifier has 11 characters: the saved name uses only "HVnmMxH1", while the version
  // request below carries all of it.
  api_json("/project/complementary", R"({"id":"HVnmMxH1abc","title":"Complementary"})");
  json file = {{"url", "https://cdn.modrinth.com/data/AANobbMI/sodium-fabric.jar"},
               {"hashes", {{"sha1", fakes::sha1_hex(jar_bytes)}}}};
  versions_with_file(file, "HVnmMxH1abc");
  // The install has no extension rule of its own for shaders, so this message comes from the
  // import, after the download.
  EXPECT_EQ(install("shaders", "x", std::string("complementary")),
            fail("模组需要 JAR 文件，资源包和光影包需要 ZIP 文件。"));
  EXPECT_EQ(folder_names(downloads()), Names{"HVnmMxH1-content.bin"});
  // The loader filter is "iris", found through the jar placed above, although the instance itself
  // runs Fabric.
  EXPECT_EQ(api_targets().back(),
            "/v2/project/HVnmMxH1abc/version?include_changelog=false&game_versions=%5B%221.20.1%22%5D"
            "&loaders=%5B%22iris%22%5D");
}

TEST_F(ModrinthInstall, AnIdentifierThatIsNoPlainNameIsRefused) {
  // Modrinth knows no such project, so the wanted text becomes the identifier.
  fakes::Route gone;
  gone.status = 404;
  api("/project/a/b", gone);
  api_json("/search", R"({"hits":[]})");
  versions_with_file(sodium_file(), "a/b");
  // The saved name would be "a/b-sodium-fabric.jar", whose last component is not the whole name.
  EXPECT_EQ(install("mods", "x", std::string("a/b")), fail("下载文件名不安全。"));
  EXPECT_EQ(cdn_requests(), 0u);
}

TEST_F(ModrinthInstall, CancelDuringTheDownload) {
  // The server holds back its answer for 3 seconds, so the cancel at 300 ms arrives while the
  // download is still waiting.
  server.route("cdn.modrinth.com", "/data/AANobbMI/sodium-fabric.jar",
               {.body = jar_bytes, .delay_before_head = std::chrono::milliseconds(3000)});
  versions_with_file(sodium_file());
  // Captures a copy of the flag handle, which refers to the same flag the install is watching.
  std::thread canceller([flag = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    flag->store(true);
  });
  auto started = std::chrono::steady_clock::now();
  auto result = install("mods", "sodium", std::string("sodium"));
  canceller.join();
  // This text comes from the download itself; the install's own checks would say "已取消。".
  EXPECT_EQ(result, fail("已取消下载。"));
  // Ending within 2.5 seconds shows that the wait was cut short and did not run until the server
  // answered.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  EXPECT_EQ(folder_names(inst.mods()), Names{});
}

}  // namespace
}  // namespace quendari::content
