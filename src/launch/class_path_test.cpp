/*
 * Checks both forms of the class path, the joined text up to the limit and the archive beyond it.
 * The text steps are compared with exact strings, while the finished JAR is read back by the
 * project's own ZIP reader, by Python and, where a JDK is present, by Java starting a small
 * program through it.
 */
#include "launch/class_path.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "formats/zip_stream_reader.hpp"
#include "launch/launch_java_support.hpp"
#include "launch/launch_test_support.hpp"
#include "tests/fakes/standin_game.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// The number starts at 1000 and stays four digits wide for up to 9,000 entries, so "/lib/1000/" is
// 10 bytes, and 45 times "a" plus ".jar" brings the entry to 59.
std::vector<std::string> entries_of_59_bytes(std::size_t count) {
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < count; ++i) {
    std::string entry = "/lib/" + std::to_string(1000 + i) + "/";
    entry += std::string(59 - entry.size() - 4, 'a') + ".jar";
    entries.push_back(entry);
  }
  return entries;
}

std::string manifest_of(const fs::path& jar) {
  auto archive = formats::ZipStreamReader::open(jar);
  // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which doesn't
  // compile in a function that returns a string.
  EXPECT_TRUE(archive);
  std::string text;
  const auto index = archive->locate("META-INF/MANIFEST.MF");
  EXPECT_TRUE(index);
  EXPECT_TRUE(archive->stream(*index, 1 << 20, formats::ZipStreamReader::Overrun::refuse, "too large", [&](std::string_view b) {
    text.append(b);
    return ok();
  }));
  return text;
}

TEST(ClassPath, JoinedUpToTheLimitThenArchived) {
  fakes::TempDir dir;
  auto entries = entries_of_59_bytes(200);
  ASSERT_EQ(entries[0].size(), 59u);
  EXPECT_FALSE(needs_classpath_jar(entries));
  auto joined = build_class_path(dir.path(), "inst", entries, dir.path());
  ASSERT_TRUE(joined);
  // No separator follows the last entry, hence one byte less than the 12,000 that
  // needs_classpath_jar counts.
  EXPECT_EQ(joined->size(), 200u * 60u - 1u);
  EXPECT_EQ(joined->substr(0, 60), entries[0] + ":");
  EXPECT_FALSE(fs::exists(dir / "runtime" / "inst" / "classpath.jar"));

  // One more byte in any entry brings the count to 12,001 and switches to the archive.
  entries[117] += "x";
  EXPECT_TRUE(needs_classpath_jar(entries));
  auto archived = build_class_path(dir.path(), "inst", entries, dir.path());
  ASSERT_TRUE(archived);
  EXPECT_EQ(*archived, (dir / "runtime" / "inst" / "classpath.jar").string());
  // The searched text must not fall across a manifest line break. Each earlier URL takes 67 bytes
  // with its space, so this one starts at 12 + 117 * 67 = 7,851 and "/lib/1117/" at 7,858, which
  // is offset 18 in a 70-byte piece. Another index or entry length can move it onto a cut.
  EXPECT_NE(manifest_of(*archived).find("/lib/1117/"), std::string::npos);
}

TEST(ClassPath, NonAsciiOrSeparatorInAnEntryNeedsTheArchive) {
  EXPECT_TRUE(needs_classpath_jar({"/home/张三/a.jar"}));
  EXPECT_TRUE(needs_classpath_jar({"/home/a:b/a.jar"}));
  EXPECT_FALSE(needs_classpath_jar({"/home/ab/a.jar"}));
}

TEST(ClassPath, FileUrls) {
  fakes::TempDir dir;
  fs::create_directories(dir / "classes");
  // The second entry is created above because its closing slash depends on what stat finds; the
  // first and the last need not exist.
  auto urls = class_path_urls({"/home/张三/.m2/a b.jar", (dir / "classes").string(), "/", "/x/#%?{}`<>\"\x01.jar"});
  ASSERT_TRUE(urls);
  EXPECT_EQ((*urls)[0], "file:///home/%E5%BC%A0%E4%B8%89/.m2/a%20b.jar");
  EXPECT_EQ((*urls)[1], "file://" + (dir / "classes").string() + "/");
  EXPECT_EQ((*urls)[2], "file:///");
  EXPECT_EQ((*urls)[3], "file:///x/%23%25%3F%7B%7D%60%3C%3E%22%01.jar");
  EXPECT_EQ(class_path_urls({"relative/a.jar"}).error(), kClassPathUnconvertible);
  EXPECT_EQ(class_path_urls({"/bad/\xff.jar"}).error(), kClassPathUnconvertible);
}

TEST(ClassPath, ManifestLinesAreCutAt70Bytes) {
  // "Class-Path: " is 12 bytes, so a URL of 58 bytes makes a 70-byte line.
  const std::string url58 = "file:///" + std::string(50, 'a');
  EXPECT_EQ(class_path_manifest({url58}), "Manifest-Version: 1.0\r\nClass-Path: " + url58 + "\r\n\r\n");
  // The 71st byte moves to a line of its own, behind the space that marks a continuation.
  EXPECT_EQ(class_path_manifest({url58 + "b"}), "Manifest-Version: 1.0\r\nClass-Path: " + url58 + "\r\n b\r\n\r\n");
  // 12 + 3 * 58 + 2 spaces make 188 bytes, cut into pieces of 70, 70 and 48.
  const std::string long_text = class_path_manifest({url58, url58, url58});
  std::size_t start = 0;
  for (auto end = long_text.find("\r\n"); end != std::string::npos; end = long_text.find("\r\n", start)) {
    // 70 bytes of the attribute plus the continuation space.
    EXPECT_LE(end - start, 71u);
    start = end + 2;
  }
}

TEST(ClassPath, ArchiveHasOneDeflatedEntryAtTheEarliestTimeWithoutExtras) {
  fakes::TempDir dir;
  const auto jar = dir / "classpath.jar";
  ASSERT_TRUE(write_classpath_jar(jar, {"/home/张三/a.jar"}));
  // Python's zipfile serves as an independent reader. In the expected output 8 means deflate and
  // the 0 after the date is the length of the extra fields. Line ends are printed as "|", so the
  // closing "||" is the end of the Class-Path line and the empty line after it.
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "    print(i.filename, i.compress_type, i.date_time, len(i.extra), z.read(i).decode('ascii').replace('\\r\\n', '|'))\n";
  const auto script_file = dir / "inspect.py";
  testing::write_file(script_file, script);
  platform::ChildCommand command{"python3", {script_file.string(), jar.string()}, {}, {}};
  auto outcome = platform::run_child_process(command, platform::ChildLimits{});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->out,
            "META-INF/MANIFEST.MF 8 (1980, 1, 1, 0, 0, 0) 0 "
            "Manifest-Version: 1.0|Class-Path: file:///home/%E5%BC%A0%E4%B8%89/a.jar||\n")
      << outcome->err;
}

TEST(ClassPath, UnconvertibleEntryWritesNothing) {
  fakes::TempDir dir;
  // The Chinese name is needed to reach the conversion, since "rel.jar" alone would simply be
  // joined. The first entry converts and the second doesn't, which shows that nothing is written
  // until all have passed.
  EXPECT_EQ(build_class_path(dir.path(), "inst", {"/home/张三/a.jar", "rel.jar"}, dir.path()).error(), kClassPathUnconvertible);
  EXPECT_FALSE(fs::exists(dir / "runtime"));
}

TEST(ClassPath, RealJavaStartsTheGameThroughTheArchiveInAChineseFolder) {
  if (!fs::exists(testing::real_java())) GTEST_SKIP() << "no JDK 17";
  fakes::TempDir dir;
  const auto folder = dir / "玩家 张三" / "游戏";
  fs::create_directories(folder / "libraries");
  fs::copy_file(fakes::standin_game_jar(), folder / "game.jar");
  fs::copy_file(fakes::standin_library_jar(), folder / "libraries" / "library.jar");
  auto class_path = build_class_path(dir / "data", "inst",
                                     {(folder / "libraries" / "library.jar").string(), (folder / "game.jar").string()},
                                     folder);
  ASSERT_TRUE(class_path) << class_path.error();
  EXPECT_EQ(*class_path, (dir / "data" / "runtime" / "inst" / "classpath.jar").string());
  const std::string out = testing::run_java({"-cp", *class_path, fakes::kStandinMainClass, "--standin-exit", "0"});
  EXPECT_NE(out.find("classpath:" + *class_path + "\n"), std::string::npos) << out;
  // The Chinese folder names force the archive, so -cp holds nothing but classpath.jar, and the
  // library can be found only through its manifest.
  EXPECT_NE(out.find("library:standin-library loaded\n"), std::string::npos) << out;
}

// Java splits class and library paths at ":": a path holding one is given
// relative to the working folder, and refused when that holds one too.
TEST(ClassPath, APathWithAColonIsGivenRelativeToTheWorkingFolder) {
  fakes::TempDir dir;
  const auto data = dir / "数据:文件夹";
  fs::create_directories(data / "runtime" / "inst");
  fs::create_directories(data / "instances" / "我的:实例");
  // A target without a colon stays absolute, even when the working folder has one.
  EXPECT_EQ(unsplittable_path(dir / "plain" / "x.jar", data).value(), (dir / "plain" / "x.jar").string());
  // The data folder's colon lies in the part both paths share, and the working folder's own name
  // turns into "..", so neither colon is left in the result.
  EXPECT_EQ(unsplittable_path(data / "runtime" / "inst" / "classpath.jar", data / "instances" / "我的:实例").value(),
            "../../runtime/inst/classpath.jar");
  const auto elsewhere = dir / "other:game";
  fs::create_directories(elsewhere);
  // From this folder the way leads down through the data folder's name again,
  // "../数据:文件夹/runtime/inst/natives", and keeps its colon.
  EXPECT_EQ(unsplittable_path(data / "runtime" / "inst" / "natives", elsewhere).error(), kPathWithSeparator);
}

}  // namespace
}  // namespace quendari::launch
