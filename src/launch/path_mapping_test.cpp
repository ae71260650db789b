/*
 * Checks both halves of path mapping: building (from, to) pairs out of launch locations, and
 * rewriting text with such pairs. The build tests make real folders and a symlink in a temporary
 * directory and then run the resulting table through normalize_java_path, so the two are also
 * tried together. A separate test covers the list of locations that a launch derives from its
 * folders, Java executable and jars.
 */
#include "launch/path_mapping.hpp"

#include <gtest/gtest.h>

#include "launch/launch_test_support.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;

TEST(NormalizeJavaPath, BoundariesLongestFirstAndVerbatimPrefixes) {
  // /home/u/data/game must win over its parent, or /home/u/data/game/mods would become
  // /D/game/mods instead of /G/mods. The two /opt/x entries show that the earlier of two equal
  // sources is taken.
  const std::vector<PathMapping> mappings = {
      {"/home/u/data/game", "/G"}, {"/home/u/data", "/D"}, {"/opt/x", "/X1"}, {"/opt/x", "/X2"}};
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/home/u/data", "/D"},
      {"/home/u/datafolder", "/home/u/datafolder"},
      {"/home/u/data2/a", "/home/u/data2/a"},
      {"/home/u/data/a.jar", "/D/a.jar"},
      {"/home/u/data a", "/D a"},
      {"\"/home/u/data\"", "\"/D\""},
      {"'/home/u/data'", "'/D'"},
      {"/home/u/data:/x", "/D:/x"},
      {"/home/u/data;/x", "/D;/x"},
      {"/home/u/data\\x", "/D\\x"},
      {"/home/u/data/game/mods", "/G/mods"},
      {"/home/u/data/gamex:/home/u/data/game", "/D/gamex:/G"},
      {"-Dp=/home/u/data/x:/home/u/data/game/y", "-Dp=/D/x:/G/y"},
      {"/opt/x/bin", "/X1/bin"},
      {"\\\\?\\C:\\Games\\mc", "C:\\Games\\mc"},
      {"\\\\?\\UNC\\server\\share\\mc", "\\\\server\\share\\mc"},
      {"no paths here", "no paths here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_java_path(mappings, c.in), c.out) << c.in;
}

TEST(BuildPathMappings, EverySpellingMapsToTheCanonicalPath) {
  fakes::TempDir dir;
  const auto real = dir / "real-data";
  fs::create_directories(real);
  fs::create_symlink(real, dir / "data-link");
  const auto chinese = dir / "我的世界" / "游戏";
  const auto long_name = dir / std::string(200, 'l');
  fs::create_directories(chinese);
  fs::create_directories(long_name);

  auto mappings = build_path_mappings({{dir / "data-link"}, {chinese}, {long_name}, {real}});
  ASSERT_TRUE(mappings) << mappings.error();
  const std::string canonical = fs::canonical(real).string();
  // chinese and long_name map to themselves only while the temporary directory's own path contains
  // no symlink. The names data-link and real-data are equally long, so length alone doesn't settle
  // the order of the last two pairs.
  const std::vector<PathMapping> expected = {
      {long_name.string(), long_name.string()},
      {chinese.string(), chinese.string()},
      {(dir / "data-link").string(), canonical},
      {canonical, canonical},
  };
  EXPECT_EQ(*mappings, expected) << "longest first, repeated pairs dropped";
  EXPECT_EQ(normalize_java_path(*mappings, (dir / "data-link" / "a.jar").string()), canonical + "/a.jar");
  EXPECT_EQ(normalize_java_path(*mappings, (chinese / "b.jar").string()), (chinese / "b.jar").string());

  // No link is made anywhere.
  std::size_t links = 0;
  // The iterator doesn't follow directory symlinks by default, so data-link is counted as one
  // entry and its target isn't walked through it.
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) links += e.is_symlink();
  EXPECT_EQ(links, 1u);
}

// On this system "\\" is a character of a name: the path maps to itself.
TEST(BuildPathMappings, ABackslashInAFolderNameIsKept) {
  fakes::TempDir dir;
  const auto folder = dir / "back\\slash";
  fs::create_directories(folder);
  auto mappings = build_path_mappings({{folder}});
  ASSERT_TRUE(mappings) << mappings.error();
  const std::string canonical = fs::canonical(folder).string();
  EXPECT_EQ(mappings->at(0).to, canonical);
  // A backslash can end a matched prefix, as the table test shows, yet the one inside this name
  // must come through unchanged.
  EXPECT_EQ(normalize_java_path(*mappings, (folder / "a.jar").string()), canonical + "/a.jar");
}

TEST(BuildPathMappings, MissingLocationIsRefused) {
  fakes::TempDir dir;
  // One missing location refuses the whole list, although the first one exists.
  EXPECT_EQ(build_path_mappings({{dir.path()}, {dir / "missing"}}).error(),
            "无法读取游戏路径：No such file or directory (os error 2)");
}

TEST(LaunchLocations, JavaHomeAndGameJarFolder) {
  const auto locations = launch_locations("/d", "/s", "/g", "/jdk/bin/java", {"/s/libraries/a.jar", "/s/versions/1/1.jar"});
  ASSERT_EQ(locations.size(), 5u);
  EXPECT_EQ(locations[3].path, "/jdk");
  EXPECT_EQ(locations[4].path, "/s/versions/1");
  // A bare "java" has no folder to climb from and the jar list is empty, so these two places fall
  // back to the first and second arguments.
  const auto bare = launch_locations("/d", "/s", "/g", "java", {});
  EXPECT_EQ(bare[3].path, "/d");
  EXPECT_EQ(bare[4].path, "/s");
}

}  // namespace
}  // namespace quendari::launch
