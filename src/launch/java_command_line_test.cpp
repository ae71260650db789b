/*
 * Runs build_java_command_line on fixed inputs, with the Java probe, the monitor, the codeset and
 * the collector's surroundings replaced by values the tests set. The fixture reports Java 8 by
 * default, so the arguments come back as a list that tests compare whole or by index. A major of
 * 17 sends them into launch.args, which the tests read back from the data folder. The last test
 * checks quoting, encoding and length estimates without building a command line.
 */
#include "launch/java_command_line.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "launch/argument_file.hpp"
#include "launch/java_agent_args.hpp"
#include "launch/launch_test_support.hpp"
#include "net/file_digest.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;
using Args = std::vector<std::string>;

// Mixes entries that must survive with some that must not: on Linux the golden test expects the
// osx rule, the collector flag, the bare 3 and the two feature-ruled game entries to be gone. Both
// forms of "value", text and array, occur.
json modern_version() {
  return json::parse(R"({
    "mainClass": "net.minecraft.client.main.Main",
    "libraries": [{"name": "org.lwjgl:lwjgl:3.3.1"}],
    "arguments": {
      "jvm": [
        {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
        {"rules": [{"action": "allow", "os": {"name": "linux"}}], "value": "-Dos.kind=linux"},
        "-Djava.library.path=${natives_directory}",
        "-Dminecraft.launcher.brand=${launcher_name}",
        "-Dminecraft.launcher.version=${launcher_version}",
        "-XX:+UseG1GC",
        3,
        "-cp", "${classpath}"
      ],
      "game": [
        "--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
        "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
        "--accessToken", "${auth_access_token}", "--clientId", "${clientid}", "--xuid", "${auth_xuid}",
        "--userType", "${user_type}", "--versionType", "${version_type}",
        {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
        {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
         "value": ["--width", "${resolution_width}"]}
      ]
    }
  })");
}

// The callbacks in env capture this and read major and monitor when called, so a test may change
// either before the next build; a copied fixture would still read the first one's fields.
struct CommandLineFixture : testing::LaunchFixture {
  fs::path store = dir / "store";
  CommandLineInputs in;
  CommandLineEnvironment env;
  std::uint32_t major = 8;
  std::optional<platform::MonitorGeometry> monitor;

  CommandLineFixture() {
    fs::create_directories(store);
    in.instance = state->config.lock().value()->instances.front();
    in.options.garbage_collector = "default";
    in.version = modern_version();
    in.core_jar_id = "1.20.1";
    in.store_root = store;
    in.assets_dir = store / "assets";
    in.asset_index_id = "5";
    in.natives_dir = state->data_dir / "runtime" / "inst" / "natives";
    in.class_path = {(store / "libraries" / "a.jar").string(), (store / "versions/1.20.1/1.20.1.jar").string()};
    in.java_executable = "/opt/jdk/bin/java";
    in.heap_mb = 4096;
    in.auth_player_name = "Steve";
    in.auth_uuid = "uuid-1";
    in.auth_access_token = "token-secret";
    in.user_type = "msa";
    in.microsoft_client_id = "cid";
    env.java_major = [this](const fs::path&) { return major; };
    env.monitor = [this] { return monitor; };
    env.codeset = "UTF-8";
    env.gc = GcEnvironment{[](const char*) { return std::optional<std::string>(); },
                           [] { return platform::HardwareFacts{}; }};
  }
  Result<JavaCommandLine> build() { return build_java_command_line(*state, in, env); }
  // ASSERT_* cannot be used in a function that returns a value, so a failed build is recorded and
  // an empty list returned; tests that index the list count on the build succeeding.
  Args args() {
    auto line = build();
    EXPECT_TRUE(line) << line.error();
    return line ? line->args : Args{};
  }
  std::string class_path() const { return in.class_path[0] + ":" + in.class_path[1]; }
};

// Seven entries, so the next argument has index 7: an enabled agent if there is one, else the
// bridge port. Tests below use 7 and 8 as fixed offsets, which move with any entry added here.
// -Xmx comes from heap_mb, 4096 in the fixture.
const Args kHead = {"-Xmx4096M", "-Xms256M", "-Dfile.encoding=UTF-8", "-Dsun.stdout.encoding=UTF-8",
                    "-Dsun.stderr.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8"};

Args concat(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::ptrdiff_t count_prefix(const Args& args, std::string_view prefix) {
  return std::count_if(args.begin(), args.end(), [&](const std::string& a) { return a.starts_with(prefix); });
}

TEST(JavaCommandLine, ModernVersionGolden) {
  CommandLineFixture f;
  // The bridge port stands between the head and the version's own JVM arguments. ${auth_xuid}
  // becomes 0, and with the signature untouched --versionType gets the launcher's name.
  const Args expected = concat({kHead,
                                {"-Dtolvaren.bridge.port=0", "-Dos.kind=linux", "-Djava.library.path=" + f.in.natives_dir.string(),
                                 "-Dminecraft.launcher.brand=Quendari", "-Dminecraft.launcher.version=0.6.22", "-cp",
                                 f.class_path(), "net.minecraft.client.main.Main", "--username", "Steve", "--version",
                                 "1.20.1", "--gameDir", f.in.instance.game_dir, "--assetsDir",
                                 (f.store / "assets").string(), "--assetIndex", "5", "--uuid", "uuid-1", "--accessToken",
                                 "token-secret", "--clientId", "cid", "--xuid", "0", "--userType", "msa", "--versionType",
                                 "Quendari"}});
  auto line = f.build();
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(line->args, expected);
  EXPECT_FALSE(line->argument_file);
  EXPECT_EQ(line->gc.reason, "实例选择了 Java 默认回收器。");
  EXPECT_TRUE(fs::is_directory(f.in.instance.game_dir)) << "the game folder is made";
}

TEST(JavaCommandLine, LegacyVersionGolden) {
  CommandLineFixture f;
  // Runs of blanks and tabs split once, single quotes keep the space and the double quotes of My
  // "World", and "" stays as an empty argument. ${auth_session} gets the access token. The record
  // has no JVM list, yet the library path and -cp are still passed.
  f.in.version = json{{"mainClass", "net.minecraft.client.Minecraft"},
                      {"minecraftArguments",
                       "${auth_player_name}  ${auth_session}\t--gameDir ${game_directory} --title 'My \"World\"' --e \"\""}};
  f.in.options.signature = "";
  EXPECT_EQ(f.args(), concat({kHead,
                              {"-Dtolvaren.bridge.port=0", "-Djava.library.path=" + f.in.natives_dir.string(), "-cp",
                               f.class_path(), "net.minecraft.client.Minecraft", "Steve", "token-secret", "--gameDir",
                               f.in.instance.game_dir, "--title", "My \"World\"", "--e", ""}}));

  f.in.version["minecraftArguments"] = "--version ${version_type} --title \"My World";
  EXPECT_EQ(f.build().error(), "版本的旧式启动参数引号不完整，请在原启动器补全版本。");
  f.in.version["minecraftArguments"] = "--version ${version_type}";
  const Args args = f.args();
  EXPECT_EQ(args.back(), "release") << "an empty signature is passed as release";
}

TEST(JavaCommandLine, VersionFaults) {
  struct Case {
    std::string what;
    std::function<void(json&)> change;
    std::string error;
  };
  // An absent main class and one that is not text share a message, while text with a space has its
  // own. An unknown ${...} name ends the build rather than reaching the game unreplaced.
  const std::vector<Case> cases = {
      {"no main class", [](json& v) { v.erase("mainClass"); }, "版本缺少入口类"},
      {"main class not text", [](json& v) { v["mainClass"] = 5; }, "版本缺少入口类"},
      {"main class with a space", [](json& v) { v["mainClass"] = "net.minecraft Main"; }, "版本入口类无效。"},
      {"no game arguments", [](json& v) { v["arguments"].erase("game"); }, "版本缺少游戏参数"},
      {"unknown template", [](json& v) { v["arguments"]["game"].push_back("${quickPlayPath}"); },
       "这个实例使用了暂不支持的启动变量。"},
  };
  for (const auto& c : cases) {
    CommandLineFixture f;
    c.change(f.in.version);
    EXPECT_EQ(f.build().error(), c.error) << c.what;
  }
}

TEST(JavaCommandLine, IgnoreListsAreCompletedOnce) {
  CommandLineFixture f;
  f.in.version["arguments"]["jvm"] = {"-DignoreList=bootstraplauncher,securejarhandler", "-DignoreList=1.20.1.jar,x,classpath.jar"};
  const Args args = f.args();
  // Index 8 follows the seven head entries and the bridge port. The first list lacks both names
  // and gets classpath.jar, then the core JAR's 1.20.1.jar; the second already holds both, in
  // another order, and stays as it was.
  EXPECT_EQ(args[8], "-DignoreList=bootstraplauncher,securejarhandler,classpath.jar,1.20.1.jar");
  EXPECT_EQ(args[9], "-DignoreList=1.20.1.jar,x,classpath.jar");
}

TEST(JavaCommandLine, LoggingConfiguration) {
  const std::string xml = "<Configuration/>";
  auto with_logging = [&](CommandLineFixture& f, std::optional<std::string> sha1) {
    json file = {{"id", "client-1.12.xml"}};
    if (sha1) file["sha1"] = *sha1;
    f.in.version["logging"] = {{"client", {{"argument", "-Dlog4j.configurationFile=${path}"}, {"file", file}}}};
  };
  {
    CommandLineFixture f;
    const auto config = f.store / "assets" / "log_configs" / "client-1.12.xml";
    write_file(config, xml);
    with_logging(f, *net::sha1_file_hex(config));
    const Args args = f.args();
    const auto main = std::find(args.begin(), args.end(), "net.minecraft.client.main.Main");
    ASSERT_NE(main, args.end());
    EXPECT_EQ(*(main - 1), "-Dlog4j.configurationFile=" + fs::canonical(config).string());
  }
  {
    CommandLineFixture f;
    write_file(f.store / "assets" / "log_configs" / "client-1.12.xml", xml);
    with_logging(f, std::string(40, '0'));
    EXPECT_EQ(f.build().error(), "官方日志配置校验失败，请联网补全此实例。");
    with_logging(f, std::nullopt);
    EXPECT_EQ(f.build().error(), "官方日志配置缺少校验信息");
  }
  {
    // The checksum is the one that failed above, but here no file is written, so a file's absence
    // is settled before its digest matters.
    CommandLineFixture f;
    with_logging(f, std::string(40, '0'));
    EXPECT_EQ(count_prefix(f.args(), "-Dlog4j"), 0) << "an absent file adds nothing";
  }
}

TEST(JavaCommandLine, JoiningAServer) {
  const json quick_play = {{"rules", {{{"action", "allow"}, {"features", {{"is_quick_play_multiplayer", true}}}}}},
                           {"value", {"--quickPlayMultiplayer", "${quickPlayMultiplayer}"}}};
  {
    CommandLineFixture f;
    f.in.options.auto_join = true;
    f.in.options.server_address = "[::1]:25566";
    // A version that offers the quick play feature gets the address whole, brackets and port
    // included.
    f.in.version["arguments"]["game"].push_back(quick_play);
    const Args args = f.args();
    EXPECT_EQ(Args(args.end() - 2, args.end()), (Args{"--quickPlayMultiplayer", "[::1]:25566"}));
  }
  {
    CommandLineFixture f;
    f.in.options.auto_join = true;
    f.in.options.server_address = "[::1]:25566";
    // Without that entry the address is split for the older flags: [::1]:25566 gives host ::1
    // without brackets and port 25566.
    const Args args = f.args();
    EXPECT_EQ(Args(args.end() - 4, args.end()), (Args{"--server", "::1", "--port", "25566"}));
    f.in.options.server_address = "a@b";
    EXPECT_FALSE(f.build());
  }
}

TEST(JavaCommandLine, WindowModes) {
  {
    CommandLineFixture f;
    f.in.options.window_mode = "fullscreen";
    EXPECT_EQ(f.args().back(), "--fullscreen");
    // The version now passes the flag itself, and not in last place, so the duplicate check has to
    // look through the whole list.
    f.in.version["arguments"]["game"].push_back("--fullscreen");
    f.in.version["arguments"]["game"].push_back("--last");
    const Args args = f.args();
    EXPECT_EQ(std::count(args.begin(), args.end(), "--fullscreen"), 1);
  }
  {
    CommandLineFixture f;
    f.in.options.window_mode = "maximized";
    // The size is divided by the scale and cut to whole numbers: 2560 / 1.5 = 1706.67 gives 1706.
    // The height, 1440 / 1.5 = 960, loses another 64 and gives 896. Without a monitor the result
    // is 1280 by 736.
    f.monitor = platform::MonitorGeometry{2560, 1440, 1.5};
    Args args = f.args();
    EXPECT_EQ(Args(args.end() - 4, args.end()), (Args{"--width", "1706", "--height", "896"}));
    EXPECT_EQ(count_prefix(args, "-javaagent:"), 0) << "no window library, no window agent";
    f.monitor.reset();
    args = f.args();
    EXPECT_EQ(Args(args.end() - 4, args.end()), (Args{"--width", "1280", "--height", "736"}));

    // The lwjgl-glfw library is what brings in the window agent. The build writes its JAR into the
    // agents folder, and the argument follows the bridge port at index 7.
    f.in.version["libraries"].push_back({{"name", "org.lwjgl:lwjgl-glfw:3.3.1"}});
    args = f.args();
    const auto agent = f.state->data_dir / "agents" / kWindowAgentFile;
    EXPECT_EQ(args[8], "-javaagent:" + agent.string());
    EXPECT_EQ(read_file(agent), kWindowAgentJar);
  }
}

TEST(JavaCommandLine, JavaAgentsOfTheOptions) {
  CommandLineFixture f;
  const auto agents = f.state->data_dir / "agents";
  write_file(agents / "a.jar", "a");
  write_file(agents / "b.jar", "b");
  // The disabled 乙 and the enabled 丙 share b.jar, so one b.jar argument shows that the switch
  // belongs to the entry, not the file. Options follow the path after "="; empty ones leave no "="
  // behind.
  f.in.options.agents = {Agent{"甲.jar", "a.jar", true, "port=1"}, Agent{"乙.jar", "b.jar", false, ""},
                         Agent{"丙.jar", "b.jar", true, ""}};
  const Args args = f.args();
  const std::string base = fs::canonical(agents).string();
  EXPECT_EQ(Args(args.begin() + 7, args.begin() + 10),
            (Args{"-javaagent:" + base + "/a.jar=port=1", "-javaagent:" + base + "/b.jar", "-Dtolvaren.bridge.port=0"}));
  EXPECT_EQ(count_prefix(args, "-Dtolvaren.bridge.port="), 1);

  f.in.options.agents.push_back(Agent{"丁.jar", "gone.jar", true, ""});
  EXPECT_EQ(f.build().error(), "Agent「丁.jar」文件已不存在，请在实例设置中停用或重新导入。");
  f.in.options.agents.back().enabled = false;
  EXPECT_TRUE(f.build());
}

TEST(JavaCommandLine, AccountArgumentsFollowTheAgents) {
  CommandLineFixture f;
  f.in.skin_service_args = {"-Dskin=1"};
  f.in.agent_args = {"-javaagent:/x/authlib.jar=https://example.net"};
  const Args args = f.args();
  EXPECT_EQ(Args(args.begin() + 7, args.begin() + 10),
            (Args{"-Dtolvaren.bridge.port=0", "-Dskin=1", "-javaagent:/x/authlib.jar=https://example.net"}));
}

TEST(JavaCommandLine, EveryFolderSpellingIsMapped) {
  CommandLineFixture f;
  fs::create_symlink(f.store, f.dir / "store-link");
  f.in.store_root = f.dir / "store-link";
  f.in.assets_dir = f.in.store_root / "assets";
  f.in.class_path = {(f.in.store_root / "libraries" / "a.jar").string()};
  auto mappings = build_path_mappings({{f.in.store_root}});
  ASSERT_TRUE(mappings);
  f.in.mappings = *mappings;
  const Args args = f.args();
  for (const auto& arg : args) EXPECT_EQ(arg.find("store-link"), std::string::npos) << arg;
  // The loop above would also pass if the path arguments had been dropped, so this confirms that
  // the assets folder arrives in its real spelling.
  EXPECT_NE(std::find(args.begin(), args.end(), (fs::canonical(f.store) / "assets").string()), args.end());
}

TEST(JavaCommandLine, Java8PassesArgumentsJava17UsesThePrivateArgumentFile) {
  CommandLineFixture f;
  f.in.version["arguments"]["game"] = {"back\\slash", "say \"hi\"", "line\nbreak", "cr\rx", "tab\tx", "中文"};
  const Args direct = f.args();
  EXPECT_EQ(direct.back(), "中文");

  f.major = 17;
  auto line = f.build();
  ASSERT_TRUE(line) << line.error();
  const auto file = f.state->data_dir / "runtime" / "inst" / "launch.args";
  EXPECT_EQ(line->args, Args{"@" + file.string()});
  EXPECT_TRUE(line->argument_file);
  const std::string text = read_file(file);
  // The Java 8 list is the reference: the file must hold the same arguments in the same order, one
  // quoted line each.
  std::string expected;
  for (const auto& arg : direct) expected += quote_argument_line(arg);
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(text.ends_with(
      "\"back\\\\slash\"\n\"say \\\"hi\\\"\"\n\"line\\nbreak\"\n\"cr\\rx\"\n\"tab\\tx\"\n\"中文\"\n"));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "the file holds the access token";
}

TEST(JavaCommandLine, OtherCodesetsConvertOrPassDirectlyBelowTheLimit) {
  CommandLineFixture f;
  f.major = 17;
  f.env.codeset = "GBK";
  f.in.version["arguments"]["game"] = {"中文"};
  ASSERT_TRUE(f.build());
  const std::string text = read_file(f.state->data_dir / "runtime" / "inst" / "launch.args");
  EXPECT_TRUE(text.ends_with("\"\xD6\xD0\xCE\xC4\"\n")) << "written in GBK";

  // An emoji has no GBK form: passed directly while the line stays short.
  auto with_filler = [&](std::size_t n) {
    f.in.version["arguments"]["game"] = {"\xF0\x9F\x98\x80" + std::string(n, 'a')};
    return f.build();
  };
  auto first = with_filler(0);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->argument_file);
  // Measures the line with no filler. Each added "a" lengthens the estimate by one, so limit - 1 -
  // estimate letters end one below the limit and still pass directly, while one more letter
  // reaches the limit and fails, as GBK has no form for the emoji.
  const std::size_t estimate = estimated_command_line_length(first->args);
  auto below = with_filler(kDirectCommandLineLimit - 1 - estimate);
  ASSERT_TRUE(below);
  EXPECT_EQ(estimated_command_line_length(below->args), kDirectCommandLineLimit - 1);
  EXPECT_EQ(with_filler(kDirectCommandLineLimit - estimate).error(), "启动参数中有当前 Java 编码无法表示的文字。");
}

TEST(ArgumentFile, QuotedLines) {
  EXPECT_EQ(quote_argument_line("a\\b\"c\nd\re\tf"), "\"a\\\\b\\\"c\\nd\\re\\tf\"\n");
  EXPECT_EQ(quote_argument_line(""), "\"\"\n");
  EXPECT_EQ(check_argument_encoding({"x"}, "NO-SUCH-CODESET").error(), "启动参数编码失败。");
  EXPECT_EQ(check_argument_encoding({"中"}, "ANSI_X3.4-1968").error(), "启动参数中有当前 Java 编码无法表示的文字。");
  // The estimate is UTF-16 units plus three per argument: "ab" is 2 + 3 = 5, 中 is 1 + 3 = 4
  // although it takes three UTF-8 bytes, and the emoji, a surrogate pair, is 2 + 3 = 5.
  EXPECT_EQ(estimated_command_line_length({"ab", "中", "\xF0\x9F\x98\x80"}), 5u + 4u + 5u);
}

}  // namespace
}  // namespace quendari::launch
