/*
 * Checks three things about package records: which ones are accepted, how a JSON list becomes
 * records, and which download sources a record leads to. Two fixtures that pass the check are the
 * baseline; the table copies one, breaks one field per case and expects an exact message. The
 * source test uses the same fixtures, so their major, platform and file name reappear in the
 * expected addresses.
 */
#include "install/java_package.hpp"

#include <gtest/gtest.h>

#include "install/java_download.hpp"

namespace quendari::install {
namespace {

// A digest of the right form, 64 hex digits. The check sees no file bytes, so form is what counts
// here.
const std::string kDigest(64, 'a');

// The major must agree with "temurin21" in the address: the table sets it to 17, leaves the
// address alone and expects a refusal.
JavaPackage temurin() {
  return {21, "linux", "x64", "temurin",
          "https://github.com/adoptium/temurin21-binaries/releases/download/jdk-21.0.13%2B9/OpenJDK21U-jre_x64_linux_hotspot_21.0.13_9.tar.gz",
          kDigest, 50'000'000, "OpenJDK21U-jre_x64_linux_hotspot_21.0.13_9.tar.gz"};
}

// A Windows .zip passes although this build installs Linux packages; the platform is picked later,
// in ensure_java_runtime.
JavaPackage zulu() {
  return {16, "windows", "x64", "zulu", "https://cdn.azul.com/zulu/bin/zulu16.32.15-ca-jre16.0.2-win_x64.zip",
          kDigest, 45'841'500, "zulu16.32.15-ca-jre16.0.2-win_x64.zip"};
}

TEST(JavaPackage, CheckTable) {
  EXPECT_TRUE(check_java_package(temurin()));
  EXPECT_TRUE(check_java_package(zulu()));
  const std::string unfit = "Java 安装来源或校验信息不符合要求，未安装。";
  const struct {
    const char* what;
    void (*change)(JavaPackage&);
    std::string message;
  } cases[] = {
      {"not an address", [](JavaPackage& p) { p.url = "github.com/x"; }, "Java 下载地址无效"},
      {"http", [](JavaPackage& p) { p.url.replace(0, 5, "http"); }, unfit},
      {"user name", [](JavaPackage& p) { p.url.replace(8, 0, "user@"); }, unfit},
      {"other host", [](JavaPackage& p) { p.url.replace(8, 10, "example.com"); }, unfit},
      {"other major's path", [](JavaPackage& p) { p.major = 17; }, unfit},
      {"unknown vendor", [](JavaPackage& p) { p.vendor = "corretto"; }, unfit},
      {"colon in file name", [](JavaPackage& p) { p.filename = "a:b.tar.gz"; }, unfit},
      {"slash in file name", [](JavaPackage& p) { p.filename = "a/b.tar.gz"; }, unfit},
      {"zip for linux", [](JavaPackage& p) { p.filename = "jre.zip"; }, unfit},
      {"unknown os", [](JavaPackage& p) { p.os = "solaris"; }, unfit},
      {"unknown arch", [](JavaPackage& p) { p.arch = "x86"; }, unfit},
      {"short digest", [](JavaPackage& p) { p.sha256.pop_back(); }, unfit},
      {"digest not hex", [](JavaPackage& p) { p.sha256[0] = 'g'; }, unfit},
      {"size 0", [](JavaPackage& p) { p.size = 0; }, unfit},
      {"size above 512 MiB", [](JavaPackage& p) { p.size = kMaxJavaPackageBytes + 1; }, unfit},
  };
  for (const auto& c : cases) {
    // A fresh copy per case keeps one change from leaking into the next.
    JavaPackage package = temurin();
    c.change(package);
    const auto checked = check_java_package(package);
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error(), c.message) << c.what;
  }
  JavaPackage upper = temurin();
  upper.sha256 = std::string(64, 'A');
  EXPECT_TRUE(check_java_package(upper));
  // The host is tied to the vendor: github.com serves the temurin fixture but is refused for zulu.
  JavaPackage zulu_on_github = zulu();
  zulu_on_github.url = "https://github.com/zulu/bin/x.zip";
  EXPECT_FALSE(check_java_package(zulu_on_github));
}

TEST(JavaPackage, ListsOfObjectsOrArrays) {
  // Parsing does not judge values: "u" and "s" come through although check_java_package would
  // refuse them. The unknown key "extra" is ignored.
  const auto parsed = parse_java_packages(R"([
    {"major":21,"os":"linux","arch":"x64","vendor":"temurin","url":"u","sha256":"s","size":5,"filename":"f","extra":1},
    [8,"mac","aarch64","zulu","u2","s2",6,"f2"]])");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0], (JavaPackage{21, "linux", "x64", "temurin", "u", "s", 5, "f"}));
  EXPECT_EQ((*parsed)[1], (JavaPackage{8, "mac", "aarch64", "zulu", "u2", "s2", 6, "f2"}));
  EXPECT_TRUE(parse_java_packages("[]").value().empty());
  // In order: missing keys, a short array, an object instead of a list, cut-off text, and a
  // negative major, which the unsigned field cannot hold.
  for (const char* bad : {R"([{"major":21}])", R"([[8,"mac"]])", R"({"rows":[]})", "[", R"([[-1,"a","b","c","d","e",1,"f"]])"}) {
    EXPECT_FALSE(parse_java_packages(bad)) << bad;
  }
}

TEST(JavaPackage, SourcesMirrorsFirstForTemurinOnly) {
  const auto sources = java_package_sources(temurin());
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].label, "清华大学");
  EXPECT_EQ(sources[0].url,
            "https://mirrors.tuna.tsinghua.edu.cn/Adoptium/21/jre/x64/linux/OpenJDK21U-jre_x64_linux_hotspot_21.0.13_9.tar.gz");
  EXPECT_EQ(sources[1].label, "南京大学");
  EXPECT_EQ(sources[1].url, "https://mirrors.nju.edu.cn/adoptium/21/jre/x64/linux/OpenJDK21U-jre_x64_linux_hotspot_21.0.13_9.tar.gz");
  EXPECT_EQ(sources[2].label, "官方源");
  // Without mirrors the list is just the package's own address.
  const auto zulu_sources = java_package_sources(zulu());
  ASSERT_EQ(zulu_sources.size(), 1u);
  EXPECT_EQ(zulu_sources[0].url, zulu().url);
}

}  // namespace
}  // namespace quendari::install
