/*
 * Pins the kind table and the order in which a content path is checked. Each bad input is paired
 * with the error of the first check it fails, so changing the order of the checks breaks a case.
 */
#include "content/content_paths.hpp"

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.hpp"

namespace quendari::content {
namespace {

TEST(ContentFolder, Table) {
  EXPECT_EQ(content_folder("mods"), "mods");
  EXPECT_EQ(content_folder("shaders"), "shaderpacks");
  EXPECT_EQ(content_folder("resources"), "resourcepacks");
  EXPECT_EQ(content_folder("screenshots"), "screenshots");
  EXPECT_EQ(content_folder("Mods"), fail("未知的内容分类"));
  EXPECT_EQ(content_folder("mod"), fail("未知的内容分类"));
}

TEST(ContentFilePath, ChecksTheNameThenTheKindThenConfines) {
  fakes::TempDir dir;
  auto base = std::filesystem::canonical(dir.path());
  EXPECT_EQ(content_file_path(dir.path(), "shaders", "BSL.zip"), base / "shaderpacks" / "BSL.zip");
  struct Case {
    std::string kind;
    std::string name;
    std::string error;
  };
  // The bytes c2 9f are U+009F, a control character beyond ASCII. The row with an unknown kind and
  // an empty name expects the name error, and a:b.jar passes the name check and is stopped by
  // confinement.
  const Case cases[] = {
      {"mods", "", "文件名无效"},
      {"mods", "a/b.jar", "文件名无效"},
      {"mods", "a\\b.jar", "文件名无效"},
      {"mods", ".hidden.zip", "文件名无效"},
      {"mods", "..", "文件名无效"},
      {"mods", "a\tb.jar", "文件名无效"},
      {"mods", "a\xc2\x9f.jar", "文件名无效"},
      {"other", "a.jar", "未知的内容分类"},
      {"other", "", "文件名无效"},
      {"mods", "a:b.jar", "只允许工作目录内的相对路径。"},
  };
  for (const auto& c : cases) {
    auto path = content_file_path(dir.path(), c.kind, c.name);
    EXPECT_EQ(path, fail(c.error)) << c.kind << " " << c.name;
  }
  std::filesystem::create_directory_symlink("/tmp", dir / "mods");
  EXPECT_EQ(content_file_path(dir.path(), "mods", "a.jar"), fail("自动化不允许跟随符号链接。"));
}

}  // namespace
}  // namespace quendari::content
