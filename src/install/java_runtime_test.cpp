/*
 * Drives ensure_java_runtime and download_java_package from end to end against a fake server and
 * temporary folders. The fixture replaces home, state folder, JAVA_HOME and PATH, so the machine's
 * own Java is found only where a test asks for it. Tests register routes for the hosts they need,
 * then look at the returned path or message, the files left on disk and the number of requests.
 * Because the archive's bin/java launches a real JDK 17, the version probe runs for real as well.
 */
#include "install/java_runtime.hpp"

#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/digest_hex.hpp"
#include "install/java_archive_fixture.hpp"
#include "install/java_download.hpp"
#include "install/java_install.hpp"
#include "install/java_install_faults.hpp"
#include "install/java_probe.hpp"
#include "state/app_http_client.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;
using fakes::Route;

constexpr const char* kArchiveName = "OpenJDK17U-jre_x64_linux_hotspot_17.0.21_9.tar.gz";
constexpr const char* kOfficialPath = "/adoptium/temurin17-binaries/releases/download/jdk-17.0.21%2B9/OpenJDK17U-jre_x64_linux_hotspot_17.0.21_9.tar.gz";
// The path as the server sees it, "%2B" decoded.
constexpr const char* kOfficialServedPath = "/adoptium/temurin17-binaries/releases/download/jdk-17.0.21+9/OpenJDK17U-jre_x64_linux_hotspot_17.0.21_9.tar.gz";
// The two mirrors differ in the case of the first folder, "Adoptium" here and "adoptium" below,
// and the routes have to match that.
const std::string kTunaPath = std::string("/Adoptium/17/jre/x64/linux/") + kArchiveName;
const std::string kNjuPath = std::string("/adoptium/17/jre/x64/linux/") + kArchiveName;

using quendari::fakes::read_file;

// Members are built in the order written: the folder comes first because the environment values
// and roots are derived from it, and the server exists before the constructor asks for its
// overrides. Destruction runs backwards, so the environment is restored before the folder goes
// away.
class EnsureJavaTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").string()};
  // Unset here, and PATH names a folder that is not created, so the bare "java" candidate finds
  // nothing.
  ScopedEnv java_home{"JAVA_HOME", std::nullopt};
  ScopedEnv path{"PATH", (dir / "no-java").string()};
  fs::path root1 = dir / "data";
  // The fallback root, which lies below the XDG_STATE_HOME set above.
  fs::path root2 = dir / "state/app.tolvaren.launcher";
  fakes::FakeServer server;
  state::AppState app;
  std::string archive;  // a runtime whose bin/java is the real JDK 17
  JavaPackage row;

  // Shortens the time limits so that stalls and retries finish quickly, and computes the row's
  // digest and size from the archive really written, so a served copy passes verification.
  EnsureJavaTest() {
    app.data_dir = root1;
    app.net_overrides = server.overrides();
    app.timeouts.java_download_head = 2s;
    app.timeouts.java_download_stall = 1s;
    app.timeouts.java_download_retry_pause = 10ms;
    app.timeouts.java_metadata = 3s;
    // An ASSERT cannot stand here: it expands to a return with a value, which a constructor does
    // not allow.
    EXPECT_TRUE(state::install_app_http_client(app));
    write_archive(dir / "fixture.tar.gz", {file("jdk-17.0.21+9-jre/bin/java", real_java_launcher(), 0755)}, false);
    archive = read_file(dir / "fixture.tar.gz");
    row = {17, "linux", "x64", "temurin", std::string("https://github.com") + kOfficialPath, sha256_hex(archive),
           archive.size(), kArchiveName};
  }
  // Clears the fault hook so that a fault set by one test does not reach the next.
  ~EnsureJavaTest() override { set_java_install_fault({}); }

  // Reads `row` at the time of the call, so a test can change the digest or size first.
  std::string manifest() const {
    return nlohmann::json::array({{{"major", row.major}, {"os", row.os}, {"arch", row.arch}, {"vendor", row.vendor},
                                   {"url", row.url}, {"sha256", row.sha256}, {"size", row.size},
                                   {"filename", row.filename}}})
        .dump();
  }

  void configure_java(const std::string& path) { (*app.config.lock())->settings.java_path = path; }

  // The options hold a view of the manifest text. A temporary passed by the caller lives until the
  // whole expression ends, which covers the call.
  Result<fs::path> ensure(std::uint64_t major, bool downloads, const std::string& manifest_text,
                          runtime::CancelFlag cancel = runtime::make_cancel_flag()) {
    return ensure_java_runtime(app, major, downloads, cancel, {manifest_text});
  }

  std::string status_404_line(const char* label) const {
    return fmt::format("{}：下载 Java：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）", label);
  }
};

// The configured Java 11 would answer the request; the refusal shows that the list of supported
// majors is consulted first.
TEST_F(EnsureJavaTest, UnsupportedMajorIsRefusedBeforeAnySearch) {
  write_fake_java(dir / "java11/bin/java", "11.0.2");
  configure_java((dir / "java11/bin/java").string());
  EXPECT_EQ(ensure(11, true, "[]").error(), "自动安装暂不支持 Java 11，请手动选择兼容 Java");
}

TEST_F(EnsureJavaTest, PresentRuntimesAndTheOneOtherCandidate) {
  // Placed in the second root and one folder deep, so both the walk over the roots and the search
  // below the runtime folder are needed to find it.
  write_script(root2 / "runtimes/java-17-x64/jre/bin/java", real_java_launcher());
  EXPECT_EQ(ensure(17, false, "[]").value(), root2 / "runtimes/java-17-x64/jre/bin/java");
  fs::remove_all(root2 / "runtimes");

  // A configured Java of another major ends the search: JAVA_HOME is not tried.
  write_fake_java(dir / "java21/bin/java", "21.0.2");
  configure_java((dir / "java21/bin/java").string());
  // Overrides the fixture's unset JAVA_HOME until this test ends.
  ScopedEnv real_home{"JAVA_HOME", kRealJdk17.string()};
  EXPECT_EQ(ensure(17, false, manifest()).error(), "离线启动需要 Java 17。请先联网启动一次，自动准备运行时。");
  // The same configured Java is accepted once its own major is asked for.
  EXPECT_EQ(ensure(21, false, "[]").value(), dir / "java21/bin/java");
  // A blank setting counts as none, so JAVA_HOME gets its turn.
  configure_java("   ");
  EXPECT_EQ(ensure(17, false, "[]").value(), kRealJdk17 / "bin/java");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(EnsureJavaTest, BuiltInRowFromTheFirstMirror) {
  server.route("mirrors.tuna.tsinghua.edu.cn", kTunaPath, {.body = archive});
  auto java = ensure(17, true, manifest());
  ASSERT_TRUE(java) << java.error();
  // The installed path comes back in canonical form, so the expected root is resolved too.
  EXPECT_EQ(*java, fs::canonical(root1) / "runtimes/java-17-x64/jdk-17.0.21+9-jre/bin/java");
  EXPECT_FALSE(fs::exists(root1 / "downloads/java/java-17-x64.tar.gz.partial"));
  // The text can be compared literally because nlohmann::json keeps object keys in sorted order.
  EXPECT_EQ(read_file(root1 / "downloads/java/last-source.json"),
            R"({"arch":"x64","major":17,"source":"清华大学","verified":true})");
  EXPECT_EQ(read_file(root1 / "runtimes/last-install.json"),
            fmt::format(R"({{"arch":"x64","major":17,"runtime":"{}","storage_fallback":false}})", java->string()));
  // Installed once, found again without any request.
  const auto requests = server.requests().size();
  // Succeeds without traffic because the runtime folder is searched before the manifest is read.
  EXPECT_EQ(ensure(17, true, manifest()).value(), *java);
  EXPECT_EQ(server.requests().size(), requests);
}

// With a 404 from the mirrors, the official host and the metadata service, the message has two
// lines: the download's reasons, then the metadata's. Three sources tried twice give six reasons
// on the first line.
TEST_F(EnsureJavaTest, EverySourceFailingGivesTwoLines) {
  server.route("mirrors.tuna.tsinghua.edu.cn", kTunaPath, {.status = 404});
  server.route("mirrors.nju.edu.cn", kNjuPath, {.status = 404});
  server.route("github.com", kOfficialServedPath, {.status = 404});
  server.route("api.adoptium.net", "/v3/assets/latest/17/hotspot", {.status = 404});
  const auto failed = ensure(17, true, manifest());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            fmt::format("Java 下载未完成，已尝试国内镜像与官方源。{0}；{0}；{1}；{1}；{2}；{2}\n官方暂未提供对应 Java 版本",
                        status_404_line("清华大学"), status_404_line("南京大学"), status_404_line("官方源")));
  EXPECT_EQ(server.count(kTunaPath), 2u);
  // A download that failed leaves no partial file, unlike a failed installation, which keeps its
  // verified archive.
  EXPECT_FALSE(fs::exists(root1 / "downloads/java/java-17-x64.tar.gz.partial"));
}

TEST_F(EnsureJavaTest, AdoptiumFallbackInstalls) {
  // The metadata describes the same package as `row`, so its address, digest and size pass
  // check_java_package. The empty manifest in the call below forces this path.
  const nlohmann::json assets = nlohmann::json::array(
      {{{"binary", {{"package", {{"link", row.url}, {"checksum", sha256_hex(archive)}, {"size", row.size}, {"name", row.filename}}}}}}});
  server.route("api.adoptium.net", "/v3/assets/latest/17/hotspot", {.body = assets.dump()});
  server.route("github.com", kOfficialServedPath, {.body = archive});
  auto java = ensure(17, true, "[]");
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(java_major_version(*java, 20s), 17u);
}

TEST_F(EnsureJavaTest, CancelDuringTheMetadataRequest) {
  server.route("api.adoptium.net", "/v3/assets/latest/17/hotspot", {.delay_before_head = 5s});
  auto cancel = runtime::make_cancel_flag();
  // The thread holds its own copy of the shared flag and is joined when the test ends.
  std::jthread canceller([cancel] {
    std::this_thread::sleep_for(300ms);
    cancel->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  // No manifest row was tried, so the first line of the message is empty and the text starts with
  // the line break.
  EXPECT_EQ(ensure(17, true, "[]", cancel).error(), "\n已取消 Java 安装");
  // Two seconds is below both the 5 second delay and the 3 second metadata limit, so it is the
  // cancellation that ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

// The script reports major 21 while the row says 17. Digest and size match, so the download
// succeeds and the failure comes from the probe after unpacking.
TEST_F(EnsureJavaTest, FailedInstallKeepsTheDownload) {
  write_archive(dir / "wrong.tar.gz", {file("jre/bin/java", "#!/bin/sh\necho 'version \"21\"' >&2\n", 0755)}, false);
  const std::string wrong = read_file(dir / "wrong.tar.gz");
  row.sha256 = sha256_hex(wrong);
  row.size = wrong.size();
  server.route("mirrors.tuna.tsinghua.edu.cn", kTunaPath, {.body = wrong});
  // This is not a storage error, so it is returned as it is and the second root is not tried.
  EXPECT_EQ(ensure(17, true, manifest()).error(), "安装后 Java 版本或架构校验失败");
  EXPECT_EQ(read_file(root1 / "downloads/java/java-17-x64.tar.gz.partial"), wrong);
}

TEST_F(EnsureJavaTest, ReadOnlyFirstRootFallsThroughToTheSecond) {
  const fs::path first = root1;
  // Makes the write probe fail with EROFS below the first root. The 0 returned otherwise lets the
  // remaining steps run normally.
  set_java_install_fault([first](JavaInstallStep step, const fs::path& folder) {
    return step == JavaInstallStep::probe_write && folder.string().starts_with(first.string()) ? EROFS : 0;
  });
  server.route("mirrors.tuna.tsinghua.edu.cn", kTunaPath, {.body = archive});
  auto java = ensure(17, true, manifest());
  ASSERT_TRUE(java) << java.error();
  EXPECT_TRUE(java->string().starts_with(fs::canonical(root2).string()));
  const auto record = nlohmann::json::parse(read_file(root2 / "runtimes/last-install.json"));
  // True because the root used is not the launcher's data folder.
  EXPECT_EQ(record["storage_fallback"], true);
}

TEST_F(EnsureJavaTest, TwoCallersForOneMajorDownloadOnce) {
  server.route("mirrors.tuna.tsinghua.edu.cn", kTunaPath, {.body = archive});
  // Both start as failures, since a Result needs some value before the threads assign theirs.
  Result<fs::path> results[2] = {fail(""), fail("")};
  {
    std::jthread a([&] { results[0] = ensure(17, true, manifest()); });
    std::jthread b([&] { results[1] = ensure(17, true, manifest()); });
  }
  // The block above has ended, and with it both threads were joined, so the results can be read
  // without a lock.
  ASSERT_TRUE(results[0]) << results[0].error();
  ASSERT_TRUE(results[1]) << results[1].error();
  EXPECT_EQ(*results[0], *results[1]);
  // One request for two callers: the second waited for the first and then found the installed
  // runtime.
  EXPECT_EQ(server.count(kTunaPath), 1u);
}

// Calls the download step directly, without search or installation. A zulu package has a single
// source, so an outcome can be traced to one host.
class JavaDownloadTest : public EnsureJavaTest {
 protected:
  fs::path file = dir / "downloads/java/java-16-x64.tar.gz.partial";
  JavaPackage zulu() const {
    // Digest and size belong to the ten bytes "0123456789"; the cases below vary what the server
    // sends against them.
    return {16, "linux", "x64", "zulu", "https://cdn.azul.com/zulu/bin/zulu16.tar.gz", sha256_hex("0123456789"), 10,
            "zulu16.tar.gz"};
  }
  Status download(const JavaPackage& package) {
    // Created here because the tests skip the steps that come before a download in
    // ensure_java_runtime.
    fs::create_directories(file.parent_path());
    return download_java_package(app, package, file, runtime::make_cancel_flag());
  }
};

// Each case fails at a different point: an announced length of 11 against the expected 10; an
// eleventh byte in a chunked body, which announces no length; ten wrong bytes, which only the
// digest reveals; and silence after 4 bytes, cut off by the 1 second stall limit.
TEST_F(JavaDownloadTest, AttemptFailuresTable) {
  const struct {
    const char* what;
    Route route;
    std::string line;
  } cases[] = {
      {"announced length differs", {.body = "0123456789", .announced_length = 11}, "文件大小与官方元数据不符"},
      {"more than size", {.body = "0123456789X", .chunked = true}, "Java 文件大小超限"},
      {"wrong digest", {.body = "9876543210"}, "SHA-256 或文件大小校验失败，未安装"},
      {"stall", {.body = "0123456789", .stall_after = 4}, "来源传输停滞，切换下载源"},
  };
  for (const auto& c : cases) {
    server.route("cdn.azul.com", "/zulu/bin/zulu16.tar.gz", c.route);
    // The server's request list grows from case to case, so the two attempts are counted as a
    // difference.
    const auto before = server.requests().size();
    const auto failed = download(zulu());
    ASSERT_FALSE(failed) << c.what;
    EXPECT_EQ(failed.error(), fmt::format("Java 下载未完成，已尝试国内镜像与官方源。官方源：{0}；官方源：{0}", c.line)) << c.what;
    EXPECT_EQ(server.requests().size(), before + 2) << c.what;
    EXPECT_FALSE(fs::exists(file)) << c.what;
  }
  // Mirrors are for temurin packages, so failures here must not send a request to them.
  for (const auto& request : server.requests()) EXPECT_EQ(request.host, "cdn.azul.com");

  server.route("cdn.azul.com", "/zulu/bin/zulu16.tar.gz", {.body = "0123456789"});
  JavaPackage upper = zulu();
  // toupper needs a value in the range of unsigned char, hence the inner cast. An upper-case
  // digest must still match the computed one.
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(download(upper));
  EXPECT_EQ(read_file(file), "0123456789");
  EXPECT_EQ(read_file(file.parent_path() / "last-source.json"), R"({"arch":"x64","major":16,"source":"官方源","verified":true})");
}

// The package check runs inside download_java_package as well, so a plain http address is refused
// before the server hears of it.
TEST_F(JavaDownloadTest, UnfitPackageMakesNoRequest) {
  JavaPackage http = zulu();
  http.url = "http://cdn.azul.com/zulu/bin/zulu16.tar.gz";
  EXPECT_EQ(download(http).error(), "Java 安装来源或校验信息不符合要求，未安装。");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace quendari::install
