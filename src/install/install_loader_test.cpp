/*
 * Runs install_loader against loopback services and compares the answered identifier or the exact
 * error text. A test fills the fixture's world with version lists, promotions or installer jars
 * and then calls run(), which builds the request; cases that reach the installer start a real Java
 * process whose behaviour the test has set. Routes, store and cancel flag last for one test, so
 * later calls within it see what earlier ones left behind. Two tests call the version helpers
 * directly instead.
 */
#include "install/install_loader.hpp"

#include <signal.h>

#include <thread>

#include <gtest/gtest.h>

#include "install/install_test_support.hpp"
#include "install/loader_versions.hpp"
#include "state/app_http_client.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::InstallWorld;

constexpr const char* kForgeHost = "maven.minecraftforge.net";
constexpr const char* kNeoHost = "maven.neoforged.net";
const std::string kForgePath = "/net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-installer.jar";
const std::string kNeoList = "/releases/net/neoforged/neoforge/maven-metadata.xml";

// The version appears twice in the path: 21.4.10 gives a directory 21.4.10 holding
// neoforge-21.4.10-installer.jar.
std::string neo_path(const std::string& version) {
  return "/releases/net/neoforged/neoforge/" + version + "/neoforge-" + version + "-installer.jar";
}

class InstallLoader : public ::testing::Test {
 protected:
  InstallLoader() { fs::create_directories(world.store()); }

  // The record passed on asks for Java 17, the major that InstallWorld seeds, and the job id "job"
  // is what gives log() its file name.
  Result<std::string> run(const std::string& key, const std::string& game = "1.20.1",
                          std::optional<std::string> version = std::nullopt) {
    return install_loader(*world.app, *world.state, {world.store(), game, key, std::move(version), "job"},
                          json{{"javaVersion", {{"majorVersion", 17}}}}, cancel);
  }
  void promotions(const json& promos) {
    world.serve_json("files.minecraftforge.net", "/net/minecraftforge/forge/promotions_slim.json", {{"promos", promos}});
  }
  // Serves the jar together with its matching checksum and returns the bytes, so that a test can
  // compute or spoil the checksum itself.
  std::string forge_jar(const std::map<std::string, std::string>& behaviour = {}) {
    auto jar = world.installer_jar("1.20.1-forge-47.3.0", "1.20.1", behaviour);
    world.serve_installer(kForgeHost, kForgePath, jar);
    return jar;
  }
  fs::path log() const { return world.data() / "logs" / "loader-job.log"; }

  InstallWorld world;
  runtime::CancelFlag cancel = runtime::make_cancel_flag();
};

TEST(LoaderVersions, DottedOrder) {
  // Parts compare as numbers, not text: 10 is above 9 although "1" sorts before "9".
  EXPECT_TRUE(dotted_version_less("21.4.9", "21.4.10"));
  EXPECT_FALSE(dotted_version_less("21.4.10", "21.4.9"));
  // When the shared parts are equal the shorter version is the lesser one, so 21.4 and 21.4.0 are
  // not equal.
  EXPECT_TRUE(dotted_version_less("21.4", "21.4.0"));
  EXPECT_FALSE(dotted_version_less("21.4.0", "21.4"));
  // A leading plus must not turn the part into 0, or 0.2 would sort below 1.2. Text and empty
  // parts do count as 0: 1.x reads as 1.0 and 1..5 as 1.0.5, both below 1.1.
  EXPECT_FALSE(dotted_version_less("+1.2", "1.2"));
  EXPECT_TRUE(dotted_version_less("1.x", "1.1"));
  EXPECT_TRUE(dotted_version_less("1..5", "1.1"));
  EXPECT_TRUE(dotted_version_less("4294967296", "1"));  // out of range counts as 0
  EXPECT_TRUE(is_valid_loader_version("0.16.9"));
  EXPECT_TRUE(is_valid_loader_version("1.20.1-47.3.0+build_1"));
  EXPECT_FALSE(is_valid_loader_version("0.16 9"));
  EXPECT_FALSE(is_valid_loader_version(""));
  EXPECT_FALSE(is_valid_loader_version(std::string(121, '1')));
  EXPECT_FALSE(is_valid_loader_version("../x"));
}

// No loader service is set up here. Vanilla needs none and ignores a well-formed version, while a
// malformed one is refused for any key before a list or jar is requested.
TEST_F(InstallLoader, VanillaAndGivenVersions) {
  EXPECT_EQ(run("vanilla", "1.20.1", "0.16.9"), "1.20.1");
  EXPECT_EQ(run("vanilla", "1.20.1", "0.16 9"), fail("整合包指定的加载器版本无效"));
  EXPECT_EQ(run("forge", "1.20.1", "47.3.0/../x"), fail("整合包指定的加载器版本无效"));
}

TEST_F(InstallLoader, FabricAndQuiltChoice) {
  struct Case {
    json list;
    std::string chosen;
  };
  // The version text decides, not the `stable` flag: 0.16.10 is flagged false and still chosen,
  // while the beta ahead of 0.16.9 is passed over. Where both entries carry a suffix the first in
  // the list is taken, although 0.2 is higher than 0.1.
  const Case cases[] = {
      {json::array({{{"loader", {{"version", "0.17.0-beta.1"}, {"stable", false}}}},
                    {{"loader", {{"version", "0.16.9"}, {"stable", true}}}}}),
       "0.16.9"},
      {json::array({{{"loader", {{"version", "0.16.10"}, {"stable", false}}}},
                    {{"loader", {{"version", "0.16.9"}, {"stable", true}}}}}),
       "0.16.10"},
      {json::array({{{"loader", {{"version", "0.1-a"}, {"stable", false}}}},
                    {{"loader", {{"version", "0.2-b"}, {"stable", false}}}}}),
       "0.1-a"},
  };
  for (const char* key : {"fabric", "quilt"}) {
    for (const auto& c : cases) {
      const auto id = world.add_profile_loader(key, "1.20.1", c.list, c.chosen);
      EXPECT_EQ(run(key), id) << key << " " << c.chosen;
      // Stored as the service sent it, keys ascending, two-space indentation.
      const auto text = testing::read_bytes(world.store() / "versions" / id / (id + ".json"));
      EXPECT_EQ(text, json::parse(text).dump(2));
    }
  }
  world.serve_json("meta.fabricmc.net", "/v2/versions/loader/1.20.1", json::array());
  EXPECT_EQ(run("fabric"), fail("没有可安装的加载器版本"));
  world.serve_json("meta.fabricmc.net", "/v2/versions/loader/1.20.1", json::object());
  EXPECT_EQ(run("fabric"), fail("加载器列表格式无效"));
  // The list route still answers with an object, which failed just above. Getting the missing-ID
  // error instead shows that a given version goes straight to its profile without reading the
  // list.
  world.serve_json("meta.fabricmc.net", "/v2/versions/loader/1.20.1/0.16.9/profile/json", {{"id", 5}});
  EXPECT_EQ(run("fabric", "1.20.1", "0.16.9"), fail("加载器配置缺少版本 ID"));
}

TEST_F(InstallLoader, ForgePromotions) {
  forge_jar();
  // Only the 47.3.0 jar is served, so success proves that the recommended build was preferred to
  // the higher latest one. The next case leaves only the latest entry, which is then used.
  promotions({{"1.20.1-recommended", "47.3.0"}, {"1.20.1-latest", "47.9.9"}});
  EXPECT_EQ(run("forge"), "1.20.1-forge-47.3.0");
  promotions({{"1.20.1-latest", "47.3.0"}});
  EXPECT_EQ(run("forge"), "1.20.1-forge-47.3.0");
  promotions({{"1.19-latest", "1"}});
  EXPECT_EQ(run("forge"), fail("Minecraft 1.20.1 暂无可安装的 Forge"));
  // A version from the promotions is checked like one from a request, since it becomes part of a
  // URL and a file name.
  promotions({{"1.20.1-recommended", "47.3.0/../../evil"}});
  EXPECT_EQ(run("forge"), fail("Forge 版本号无效"));
  // The installer file was verified once and kept.
  EXPECT_TRUE(fs::is_regular_file(world.data() / "downloads" / "loaders" / "forge-1.20.1-47.3.0-installer.jar"));
  // launcher_profiles.json was written compactly, once.
  EXPECT_EQ(testing::read_bytes(world.store() / "launcher_profiles.json"),
            R"({"clientToken":"tolvaren","profiles":{},"selectedProfile":""})");
  const auto progress = world.progress_lines("job");
  EXPECT_NE(std::find(progress.begin(), progress.end(), "正在安装 Forge，首次处理可能需要几分钟 0/1"), progress.end());
}

// The file differs from the default in both content and spacing, so a rewrite of either kind would
// show.
TEST_F(InstallLoader, AnExistingLauncherProfileIsLeftAlone) {
  testing::write_text(world.store() / "launcher_profiles.json", "{ \"mine\": 1 }");
  forge_jar();
  EXPECT_EQ(run("forge", "1.20.1", "47.3.0"), "1.20.1-forge-47.3.0");
  EXPECT_EQ(testing::read_bytes(world.store() / "launcher_profiles.json"), "{ \"mine\": 1 }");
}

TEST_F(InstallLoader, NeoForgeVersions) {
  const std::string list = "<metadata><versioning><versions><version>20.4.1</version><version>21.4.9</version>"
                           "<version>21.4.100-beta</version><version>21.4.10</version><version>21.0.5</version>"
                           "</versions></versioning></metadata>";
  // Game 1.21.4 maps to versions starting 21.4, and 1.21 to 21.0. Within 21.4 the beta is skipped
  // despite its 100, and 10 beats 9. Jars are served for just the two expected picks, so another
  // choice could not install.
  world.serve(kNeoHost, kNeoList, list);
  for (const std::string version : {"21.4.10", "21.0.5"}) {
    world.serve_installer(kNeoHost, neo_path(version), world.installer_jar("neoforge-" + version, "x"));
  }
  EXPECT_EQ(run("neoforge", "1.21.4"), "neoforge-21.4.10");
  EXPECT_EQ(run("neoforge", "1.21"), "neoforge-21.0.5");
  const auto before = world.paths_on(kNeoHost).size();
  EXPECT_EQ(run("neoforge", "1.20.1"), fail("NeoForge 自动安装支持 1.20.2 及以后版本；1.20.1 请使用 Forge。"));
  EXPECT_EQ(world.paths_on(kNeoHost).size(), before + 1);  // the list was fetched first
  // Two different refusals: 2.0 has no NeoForge counterpart at all, whereas 1.21.5 maps to 21.5,
  // for which the list holds no entry.
  EXPECT_EQ(run("neoforge", "2.0"), fail("这个版本暂不支持 NeoForge 自动安装"));
  EXPECT_EQ(run("neoforge", "1.21.5"), fail("Minecraft 1.21.5 暂无稳定版 NeoForge"));
}

TEST_F(InstallLoader, ChecksumFiles) {
  const auto jar = forge_jar();
  struct Case {
    std::string text;
    Result<std::string> outcome;
  };
  std::string upper = fakes::sha1_hex(jar);
  // toupper is undefined for negative values, which a plain char may hold, hence the detour
  // through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The first word of the file is the checksum, in either letter case, and a file name may follow
  // it. The bad ones are blank, 40 characters with non-hex letters, and 41 digits. They fail even
  // though the earlier cases have already fetched this jar, so the checksum is read again on each
  // run.
  const Case cases[] = {
      {fakes::sha1_hex(jar) + "  forge-1.20.1-47.3.0-installer.jar\n", "1.20.1-forge-47.3.0"},
      {upper, "1.20.1-forge-47.3.0"},
      {" \n\t ", fail("加载器校验信息缺失")},
      {"xyz" + fakes::sha1_hex(jar).substr(3), fail("加载器 SHA-1 格式错误")},
      {fakes::sha1_hex(jar) + "0", fail("加载器 SHA-1 格式错误")},
  };
  for (const auto& c : cases) {
    world.serve(kForgeHost, kForgePath + ".sha1", c.text);
    EXPECT_EQ(run("forge", "1.20.1", "47.3.0"), c.outcome) << c.text;
  }
}

TEST_F(InstallLoader, InstallerConfigurations) {
  struct Case {
    std::string record;  // what the stand-in writes
    std::vector<fakes::ZipEntry> config;
    Result<std::string> outcome;
  };
  // An empty version.json gives way to install_profile.json, but a malformed one is an error. In
  // the profile, versionInfo.id takes precedence over version, which is why the second case
  // answers old-style and not x. An identifier with a slash is refused, as it names a directory in
  // the store.
  const Case cases[] = {
      {"from-profile", {{"version.json", ""}, {"install_profile.json", R"({"version":"from-profile"})"}}, "from-profile"},
      {"old-style", {{"install_profile.json", R"({"versionInfo":{"id":"old-style"},"version":"x"})"}}, "old-style"},
      {"x", {{"version.json", "{"}}, fail("版本配置损坏")},
      {"x", {{"version.json", R"({"id":1})"}}, fail("安装配置没有版本 ID")},
      {"x", {{"install_profile.json", R"({"versionInfo":{}})"}}, fail("安装配置没有版本 ID")},
      {"x", {{"README", "x"}}, fail("安装包缺少配置")},
      {"x", {{"install_profile.json", "nope"}}, fail("安装配置损坏")},
      {"x", {{"version.json", R"({"id":"a/b"})"}}, fail("版本 ID 不合法。")},
  };
  for (const auto& c : cases) {
    world.serve_installer(kForgeHost, kForgePath, world.installer_jar(c.record, "1.20.1", {}, c.config));
    EXPECT_EQ(run("forge", "1.20.1", "47.3.0"), c.outcome) << c.config.front().content;
  }
  // serve_installer publishes the correct checksum of these bytes, so verification passes and the
  // failure comes from opening the archive.
  world.serve_installer(kForgeHost, kForgePath, "not a zip");
  EXPECT_EQ(run("forge", "1.20.1", "47.3.0"), fail("加载器安装包损坏"));
}

TEST_F(InstallLoader, TheRealJavaRunsTheInstaller) {
  // A failing installer with a lot of output: the log keeps both tails.
  forge_jar({{"exit", "1"}, {"output_bytes", "100000"}});
  EXPECT_EQ(run("forge", "1.20.1", "47.3.0"), fail("Forge 安装未完成。详细记录：" + log().string()));
  const auto text = testing::read_bytes(log());
  // 100000 bytes of output must shrink to at most 64000, and the last line of stderr must survive
  // the cut.
  EXPECT_LE(text.size(), 64000u);
  EXPECT_GT(text.size(), 32000u);
  EXPECT_TRUE(text.ends_with("stderr tail\n")) << text.substr(text.size() - 40);

  // Clears the version's directory first, so that no earlier record can stand in for the one the
  // next installer does not write.
  fs::remove_all(world.store() / "versions" / "1.20.1-forge-47.3.0");
  forge_jar({{"write_record", "false"}});
  EXPECT_EQ(run("forge", "1.20.1", "47.3.0"), fail("安装器没有生成启动配置，未创建实例"));

  // The variables that would change the installer's Java are not passed on.
  testing::ScopedEnv tool("JAVA_TOOL_OPTIONS", "-Dx=1");
  testing::ScopedEnv classpath("CLASSPATH", "/nowhere");
  // The control: an unrelated variable has to arrive, which shows that the environment is filtered
  // and not simply emptied.
  testing::ScopedEnv kept("QUENDARI_KEPT", "yes");
  forge_jar({{"print_env", "true"}});
  EXPECT_EQ(run("forge", "1.20.1", "47.3.0"), "1.20.1-forge-47.3.0");
  const auto env = testing::read_bytes(log());
  EXPECT_NE(env.find("env QUENDARI_KEPT=yes"), std::string::npos);
  for (const char* name : {"JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS", "CLASSPATH"}) {
    EXPECT_EQ(env.find(std::string("env ") + name + "="), std::string::npos) << name;
  }
  EXPECT_NE(env.find("installing into " + world.store().string() + " from " + world.store().string()), std::string::npos);
}

TEST_F(InstallLoader, CancelAndTimeLimitEndTheInstallerGroup) {
  forge_jar({{"sleep_ms", "60000"}});
  // launcher_profiles.json is written before Java starts, so its presence alone would be too early
  // a signal. The loop also waits for i to pass 40, about one second, to let the process come up,
  // and gives up after 400 rounds of 25 ms, about ten seconds.
  std::thread canceller([&] {
    for (int i = 0; i < 400; ++i) {
      if (fs::exists(world.store() / "launcher_profiles.json") && i > 40) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    cancel->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  auto cancelled = run("forge", "1.20.1", "47.3.0");
  // Joined before the checks, because destroying a thread that is still joinable terminates the
  // program.
  canceller.join();
  EXPECT_EQ(cancelled, fail("已取消加载器安装"));
  // The installer sleeps for 60 seconds, so returning within 30 means that the run was cut short
  // and not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(fs::exists(log()));

  // run() passes the same flag each time; left set, it would cancel the next run before the time
  // limit could.
  cancel->store(false);
  // Long enough for a JVM to start and log on a loaded machine before the limit ends it.
  world.state->timeouts.loader_installer = std::chrono::milliseconds(5000);
  EXPECT_EQ(run("forge", "1.20.1", "47.3.0"), fail("加载器安装超过 20 分钟，请检查网络后重试"));
  EXPECT_NE(testing::read_bytes(log()).find("installing into"), std::string::npos);
}

TEST_F(InstallLoader, LoaderMetadataLimits) {
  auto client = state::app_http_client(*world.state);
  ASSERT_TRUE(client.has_value());
  const std::string url = "https://maven.neoforged.net/x.xml";
  // The limit is inclusive: a body of exactly the maximum size is returned whole, and one byte
  // more is an error.
  world.serve(kNeoHost, "/x.xml", std::string(kLoaderMetadataMaxBytes, 'a'));
  EXPECT_EQ(fetch_loader_versions(*client, url).value().size(), kLoaderMetadataMaxBytes);
  world.serve(kNeoHost, "/x.xml", std::string(kLoaderMetadataMaxBytes + 1, 'a'));
  EXPECT_EQ(fetch_loader_versions(*client, url), fail("加载器元数据过大"));
  // The byte e9 is an accented letter in Latin-1, but in UTF-8 it opens a sequence that never
  // continues here.
  world.serve(kNeoHost, "/x.xml", "caf\xe9");
  EXPECT_EQ(fetch_loader_versions(*client, url), fail("加载器元数据编码错误"));
  fakes::Route gone;
  gone.status = 404;
  world.server.route(kNeoHost, "/x.xml", gone);
  EXPECT_EQ(fetch_loader_versions(*client, url),
            fail("获取加载器版本：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）"));
  EXPECT_EQ(fetch_loader_versions(*client, "https://example.org/x.xml"),
            fail("下载地址不在允许的官方来源或受信任镜像列表。"));
}

}  // namespace
}  // namespace quendari::install
