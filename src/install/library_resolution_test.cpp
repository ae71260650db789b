/*
 * Tests resolve_libraries on small records built in memory, comparing the class path, native
 * archives and downloads it returns, or the error text when it refuses. The fixture supplies a
 * temporary root and a shortcut that wraps a library list into a record. That shortcut uses the
 * default platform, the host's, and the expected natives are the Linux ones, so the tests assume a
 * Linux host.
 */
#include "install/library_resolution.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "install/version_merge.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::install {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json artifact(const std::string& path, std::optional<std::string> sha1 = "0123456789abcdef0123456789abcdef01234567") {
  json a = {{"path", path}, {"url", "https://libraries.minecraft.net/" + path}};
  if (sha1) a["sha1"] = *sha1;
  return a;
}

class LibrariesTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  // Built from dir, so it must be declared after it. The canonical form keeps links in the
  // temporary path from upsetting the path comparisons.
  fs::path root = fs::canonical(dir.path());
  fs::path lib(const std::string& relative) const { return root / "libraries" / relative; }
  Result<LibrarySet> resolve(json libraries) { return resolve_libraries(root, {{"libraries", std::move(libraries)}}); }
};

TEST_F(LibrariesTest, MainJarComesBeforeItsNativeInMergedOrder) {
  const json lwjgl = {{"name", "org.lwjgl:lwjgl:3.3.1"},
                      {"downloads", {{"artifact", artifact("org/lwjgl/lwjgl.jar")},
                                     {"classifiers", {{"natives-linux-64", artifact("org/lwjgl/lwjgl-natives-linux.jar")},
                                                      {"natives-windows-64", artifact("org/lwjgl/lwjgl-natives-windows.jar")}}}}},
                      {"natives", {{"linux", "natives-linux-${arch}"}, {"windows", "natives-windows-${arch}"}}}};
  json base = {{"libraries", {lwjgl, {{"name", "org.ow2.asm:asm:9.5"}}}}};
  // The merge must leave one asm entry, version 9.6, still behind lwjgl; the class path below
  // shows both.
  ASSERT_TRUE(merge_version_json(base, {{"libraries", {{{"name", "org.ow2.asm:asm:9.6"}}}}}, false));
  auto set = resolve_libraries(root, base);
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->classpath, (std::vector<fs::path>{lib("org/lwjgl/lwjgl.jar"), lib("org/ow2/asm/asm/9.6/asm-9.6.jar")}));
  EXPECT_EQ(set->natives, std::vector<fs::path>{lib("org/lwjgl/lwjgl-natives-linux.jar")});
  ASSERT_EQ(set->downloads.size(), 3u);
  EXPECT_EQ(set->downloads[0].path, lib("org/lwjgl/lwjgl.jar"));
  EXPECT_EQ(set->downloads[0].sha1, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(set->downloads[1].path, lib("org/lwjgl/lwjgl-natives-linux.jar"));
  // Named only by coordinates, so the URL is built from the default repository and there is no
  // digest.
  EXPECT_EQ(set->downloads[2], (DownloadItem{"https://libraries.minecraft.net/org/ow2/asm/asm/9.6/asm-9.6.jar",
                                             lib("org/ow2/asm/asm/9.6/asm-9.6.jar"), std::nullopt}));

  // The same record on the system it was written for picks that system's archive.
  const RulePlatform windows{"windows", "x86_64", [] { return std::string("10.0"); }};
  EXPECT_EQ(resolve_libraries(root, base, windows)->natives,
            std::vector<fs::path>{lib("org/lwjgl/lwjgl-natives-windows.jar")});
}

// Five libraries give three downloads. The first has downloads without an artifact, so its name
// yields no jar; the second names a classifier that is not listed and the third has natives for
// another system, so both give only their main jar. The fourth has an empty rule list, which
// allows nothing, and the fifth an artifact without a path, which is passed over without an error.
TEST_F(LibrariesTest, NativesOnlyMissingClassifierAndOtherSystems) {
  auto set = resolve({
      {{"name", "natives:only:1"},
       {"downloads", {{"classifiers", {{"natives-linux-64", artifact("n/natives-linux-64.jar")}}}}},
       {"natives", {{"linux", "natives-linux-${arch}"}}}},
      {{"name", "missing:classifier:1"},
       {"downloads", {{"artifact", artifact("m/main.jar")}, {"classifiers", json::object()}}},
       {"natives", {{"linux", "natives-linux"}}}},
      {{"name", "mac:natives:1"},
       {"downloads", {{"artifact", artifact("o/main.jar")}, {"classifiers", {{"natives-osx", artifact("o/osx.jar")}}}}},
       {"natives", {{"osx", "natives-osx"}}}},
      {{"name", "refused:everywhere:1"}, {"downloads", {{"artifact", artifact("r/r.jar")}}}, {"rules", json::array()}},
      {{"name", "no:artifact:path:1"}, {"downloads", {{"artifact", {{"url", "https://x"}}}}}},
  });
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->classpath, (std::vector<fs::path>{lib("m/main.jar"), lib("o/main.jar")}));
  EXPECT_EQ(set->natives, std::vector<fs::path>{lib("n/natives-linux-64.jar")});
  EXPECT_EQ(set->downloads.size(), 3u);
}

TEST_F(LibrariesTest, CoordinateForm) {
  // Two slashes end the first base address and must shrink to the single one before "com"; the
  // second library has no address of its own and a fourth part, which ends up in the file name as
  // "-extra".
  auto set = resolve({{{"name", "com.example:lib:1.2"}, {"url", "https://maven.fabricmc.net//"}},
                      {{"name", "com.example:lib:1.2:extra"}}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->downloads[0].url, "https://maven.fabricmc.net/com/example/lib/1.2/lib-1.2.jar");
  EXPECT_EQ(set->downloads[1].url, "https://libraries.minecraft.net/com/example/lib/1.2/lib-1.2-extra.jar");
  EXPECT_EQ(set->classpath,
            (std::vector<fs::path>{lib("com/example/lib/1.2/lib-1.2.jar"), lib("com/example/lib/1.2/lib-1.2-extra.jar")}));
  EXPECT_FALSE(set->downloads[0].sha1);
}

TEST_F(LibrariesTest, Refusals) {
  // The first five break the coordinate form: two parts, five parts, an empty part, and a
  // separator of either kind in the group. The next two have a path but no URL, and the last
  // climbs out of "libraries".
  const struct {
    json library;
    std::string message;
  } cases[] = {
      {{{"name", "two:parts"}}, "依赖坐标错误。"},
      {{{"name", "a:b:c:d:e"}}, "依赖坐标错误。"},
      {{{"name", "a::c"}}, "依赖坐标错误。"},
      {{{"name", "com/evil:b:1"}}, "依赖坐标错误。"},
      {{{"name", "com\\evil:b:1"}}, "依赖坐标错误。"},
      {{{"name", "a:b:1"}, {"downloads", {{"artifact", {{"path", "a/b.jar"}}}}}}, "依赖地址缺失"},
      {{{"name", "a:b:1"},
        {"downloads", {{"classifiers", {{"natives-linux", {{"path", "n.jar"}}}}}}},
        {"natives", {{"linux", "natives-linux"}}}},
       "原生依赖地址缺失"},
      {{{"name", "a:b:1"}, {"downloads", {{"artifact", artifact("../escape.jar")}}}}, "路径不能跳出工作目录。"},
  };
  for (const auto& c : cases) {
    auto set = resolve({c.library});
    ASSERT_FALSE(set) << c.library.dump();
    EXPECT_EQ(set.error(), c.message) << c.library.dump();
  }
  // A missing list and one that is not an array give the same error.
  EXPECT_EQ(resolve_libraries(root, json::object()).error(), "版本缺少依赖列表");
  EXPECT_EQ(resolve_libraries(root, {{"libraries", "x"}}).error(), "版本缺少依赖列表");
}

}  // namespace
}  // namespace quendari::install
