/*
 * Exercises the installation on real files in a temporary folder: unpacking, limits, root checks,
 * replacement and the final move. Tests either go through install(), which runs the whole
 * installation into root, or through unpack(), which stops at a staging folder beside root.
 * Failures that the file system would not produce on demand come from the fault callback. Many
 * cases compare the exact message, so changing a text in the installer means changing it here as
 * well.
 */
#include "install/java_install.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "install/java_archive_fixture.hpp"
#include "install/java_install_faults.hpp"
#include "install/java_probe.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;

// Each test gets its own folder, but the fault callback is shared by the process, so the
// destructor clears it even when an assertion ends a test early.
class JavaInstallTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  fs::path root = dir / "root";
  fs::path archive = dir / "java-17-x64.tar.gz.partial";

  // A root as check_install_root leaves it.
  JavaInstallTest() { fs::create_directories(root / "runtimes"); }
  ~JavaInstallTest() override { set_java_install_fault({}); }

  // Major 17 and x64 are fixed here, so the target is runtimes/java-17-x64 throughout, and a
  // second call in one test is a replacement.
  InstallResult<fs::path> install() { return install_java_package(root, archive, 17, "x64", nullptr, 20s); }

  // Does not empty the staging folder; a test that unpacks twice removes it in between.
  InstallResult<void> unpack(const std::vector<ArchiveItem>& items, bool zip = false) {
    write_archive(archive, items, zip);
    return unpack_java_zip(archive, dir / "staging", nullptr);
  }

  // Staging folders are named ".java-" plus a UUID, so a name with this prefix still present after
  // an installation means the cleanup failed.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "runtimes")) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(".java-")) names.push_back(name);
    }
    return names;
  }
};

TEST_F(JavaInstallTest, InstallsArchivesWithAndWithoutTopFolder) {
  for (const bool zip : {false, true}) {
    for (const std::string& top : {std::string("jdk-17.0.9+9-jre/"), std::string()}) {
      // Four rounds share one root, so the second to the fourth also replace the runtime of the
      // round before. The link legal/java.base points to ../lib, which is the lib folder next to
      // legal and so stays inside the runtime.
      write_archive(archive,
                    {folder(top + "bin/"), file(top + "bin/java", real_java_launcher(), 0755),
                     file(top + "lib/modules", "data"), symlink(top + "legal/java.base", "../lib"),
                     file(top + "release", "JAVA_VERSION=\"17\"")},
                    zip);
      auto installed = install();
      ASSERT_TRUE(installed) << installed.error().message << (zip ? " zip " : " tar ") << top;
      // The installer answers with the resolved root, hence canonical. With an empty top folder
      // the expected path is simply runtimes/java-17-x64/bin/java.
      EXPECT_EQ(*installed, fs::canonical(root) / "runtimes/java-17-x64" / top / "bin/java");
      EXPECT_EQ(java_major_version(*installed, 20s), 17u);
      EXPECT_TRUE(fs::is_symlink(installed->parent_path().parent_path() / "legal/java.base")) << "an inside link is kept";
      EXPECT_TRUE(leftovers().empty());
    }
  }
}

// In the case with the earlier link, x stands for jre itself. Read as text, four steps down and
// five up end just above jre, still inside staging; on disk the x steps do not descend, so the
// five steps up leave it. Counting path parts alone would let that link through.
TEST_F(JavaInstallTest, UnsafeEntriesAreRefused) {
  const struct {
    const char* what;
    std::vector<ArchiveItem> items;
    std::string message;
  } cases[] = {
      {"climbing name", {file("a/../../evil", "x")}, "Java ZIP 路径不安全"},
      {"absolute name", {file("/tmp/evil", "x")}, "Java ZIP 路径不安全"},
      {"drive name", {file("C:/evil", "x")}, "Java ZIP 路径不安全"},
      {"escaping link", {symlink("jre/lib/escape", "../../../outside")}, "Java ZIP 包含未允许的符号链接"},
      {"absolute link", {symlink("jre/lib/escape", "/etc/passwd")}, "Java ZIP 包含未允许的符号链接"},
      {"link climbing through an earlier link",
       {symlink("jre/x", "."), symlink("jre/escape", "x/x/x/x/../../../../../etc")},
       "Java ZIP 包含未允许的符号链接"},
      {"hard link", {file("jre/a", "x"), hardlink("jre/b", "jre/a")}, "Java ZIP 包含未允许的符号链接"},
      {"writing through an unpacked link", {symlink("jre/lib", "."), file("jre/lib/x", "y")}, "自动化不允许跟随符号链接。"},
  };
  for (const auto& c : cases) {
    // A link or folder left by one case could otherwise change the outcome of the next.
    fs::remove_all(dir / "staging");
    const auto result = unpack(c.items);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().message, c.message) << c.what;
  }
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil"));
}

TEST_F(JavaInstallTest, DeclaredSizeBoundaryAndModes) {
  const std::uint64_t two_gib = kMaxJavaUnpackedBytes;
  // The sizes add up to 2,147,483,647 + 1, exactly the limit, which is still accepted.
  auto at_limit = unpack({sparse("jre/lib/big", two_gib - 1), file("jre/bin/java", "#", 04755)});
  ASSERT_TRUE(at_limit) << at_limit.error().message;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "staging/jre/bin/java").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "exec bits kept, set-id bits dropped";

  fs::remove_all(dir / "staging");
  // One byte more than above: 2,147,483,647 + 2 passes the limit by one, and the small second
  // entry is the one refused.
  auto over = unpack({sparse("jre/lib/big", two_gib - 1), file("jre/bin/java", "##")});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "Java 解压大小超限");
  EXPECT_FALSE(fs::exists(dir / "staging/jre/bin/java")) << "refused before the entry is written";
}

// Rewrites the uncompressed size that a one-entry ZIP records, in its local
// header and in its central directory.
void lie_about_zip_size(const fs::path& zip, std::uint32_t size) {
  std::string bytes;
  {
    std::ifstream in(zip, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto put = [&](std::size_t at) {
    // ZIP stores numbers with the lowest byte first: 100 becomes the bytes 64 00 00 00 in
    // hexadecimal.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  // The uncompressed size is at byte 22 of a local header and at byte 24 of a central directory
  // record, which has an extra two-byte version field before it.
  put(bytes.find("PK\x03\x04") + 22);
  put(bytes.find("PK\x01\x02") + 24);
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(JavaInstallTest, SizesThatLieStillMeetTheLimit) {
  fakes::write_zip(archive, {{"jre/lib/big", std::string(200'000, '\0')}});
  lie_about_zip_size(archive, 100);
  // The declared 100 bytes fit the limit of 1000, so only counting the bytes as they are unpacked
  // can stop the 200,000 that really come out.
  const auto lying = unpack_java_zip(archive, dir / "staging", nullptr, 1000);
  ASSERT_FALSE(lying);
  EXPECT_EQ(lying.error().message, "Java 解压大小超限");
  // Told the truth, the same bytes fit a limit of their own size.
  fs::remove_all(dir / "staging");
  fakes::write_zip(archive, {{"jre/lib/big", std::string(200'000, '\0')}});
  // The limit is inclusive: 200,000 bytes against a limit of 200,000 pass.
  EXPECT_TRUE(unpack_java_zip(archive, dir / "staging", nullptr, 200'000));
  EXPECT_EQ(fs::file_size(dir / "staging/jre/lib/big"), 200'000u);
}

TEST_F(JavaInstallTest, WrongMajorOrMissingExecutableLeavesNothing) {
  // A script stands in for Java and reports 21 on the error stream, while install() asks for 17.
  write_archive(archive, {file("jre/bin/java", "#!/bin/sh\necho 'openjdk version \"21\"' >&2\n", 0755)}, false);
  EXPECT_EQ(install().error().message, "安装后 Java 版本或架构校验失败");
  write_archive(archive, {file("jre/lib/modules", "x")}, false);
  EXPECT_EQ(install().error().message, "Java 压缩包中缺少可执行文件");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fs::exists(root / "runtimes/java-17-x64"));
}

TEST_F(JavaInstallTest, ReplacementKeepsTheOldRuntimeWhenTheMoveFails) {
  // Written once and installed four times below, so install_java_package must leave the archive
  // where it is.
  write_archive(archive, {file("bin/java", real_java_launcher(), 0755)}, false);
  ASSERT_TRUE(install());
  {
    std::ofstream marker(root / "runtimes/java-17-x64/old-marker");
    marker << "old";
  }
  // Fails the second of the two moves, when the old runtime has already been put aside. The marker
  // file then proves that the same old folder came back, not a fresh copy of the archive.
  set_java_install_fault([](JavaInstallStep step, const fs::path&) { return step == JavaInstallStep::move_staging_in ? EXDEV : 0; });
  auto failed = install();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("Java 替换未完成，原运行时保持不变：")) << failed.error().message;
  EXPECT_FALSE(failed.error().storage);
  EXPECT_TRUE(fs::exists(root / "runtimes/java-17-x64/old-marker"));
  EXPECT_TRUE(leftovers().empty());

  // Fails the first move instead. EACCES counts as a storage refusal, while EXDEV above does not.
  set_java_install_fault([](JavaInstallStep step, const fs::path&) { return step == JavaInstallStep::move_target_aside ? EACCES : 0; });
  failed = install();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("原 Java 正被占用，未替换：")) << failed.error().message;
  EXPECT_TRUE(failed.error().storage);

  set_java_install_fault({});
  ASSERT_TRUE(install());
  EXPECT_FALSE(fs::exists(root / "runtimes/java-17-x64/old-marker")) << "replaced";
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(JavaInstallTest, RootChecks) {
  EXPECT_TRUE(check_install_root(root, "java-21-x64"));
  // A folder takes the place of the partial download, which has to be a regular file.
  fs::create_directories(root / "downloads/java/java-21-x64.tar.gz.partial");
  EXPECT_EQ(check_install_root(root, "java-21-x64").error().message, "Java 下载缓存不是普通文件，未覆盖。");
  fs::remove_all(root / "downloads/java");
  { std::ofstream(root / "runtimes/java-21-x64") << "not a folder"; }
  EXPECT_EQ(check_install_root(root, "java-21-x64").error().message, "Java 目标不是目录，未覆盖。");
  fs::remove(root / "runtimes/java-21-x64");

  // An installed runtime may hold links that stay inside it, no others.
  fs::create_directories(root / "runtimes/java-21-x64/legal");
  fs::create_symlink("../lib", root / "runtimes/java-21-x64/legal/java.base");
  EXPECT_TRUE(check_install_root(root, "java-21-x64"));
  // From legal, three steps up lead through java-21-x64 and runtimes to the root, outside the
  // runtime folder.
  fs::create_symlink("../../..", root / "runtimes/java-21-x64/legal/up");
  EXPECT_EQ(check_install_root(root, "java-21-x64").error().message, "目录包含符号链接，已停止删除，避免影响其他位置。");
  fs::remove(root / "runtimes/java-21-x64/legal/up");
  fs::create_symlink(".", root / "runtimes/java-21-x64/legal/x");
  // Read as text, two steps down and three up give java-21-x64/outside, which looks contained.
  // Since x is legal itself, the link really leads to outside in the root.
  fs::create_symlink("x/x/../../../outside", root / "runtimes/java-21-x64/legal/up");
  EXPECT_EQ(check_install_root(root, "java-21-x64").error().message, "目录包含符号链接，已停止删除，避免影响其他位置。");
  fs::remove_all(root / "runtimes/java-21-x64");

  set_java_install_fault([](JavaInstallStep step, const fs::path&) { return step == JavaInstallStep::probe_write ? EROFS : 0; });
  const auto read_only = check_install_root(root, "java-21-x64");
  ASSERT_FALSE(read_only);
  EXPECT_TRUE(read_only.error().storage);
  EXPECT_EQ(install_error_text(read_only.error()).first, read_only.error().message);
  set_java_install_fault({});
  // Probe files must not stay behind, whether the checks passed or failed.
  for (const auto& entry : fs::directory_iterator(root / "runtimes")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quendari-write-"));
  }
}

// The staging name must be ".java-" and a UUID in lower case, and the target a managed runtime
// name. The same staging folder is refused for java-11-x64 and accepted for java-25-aarch64, so
// there the target name alone decides.
TEST_F(JavaInstallTest, MovingIntoPlaceOnlyBetweenManagedNames) {
  fs::create_directories(root / "runtimes/.java-0d3c1e6a-8a57-4b6e-9d53-2f3e0a8e1c44");
  EXPECT_EQ(move_runtime_into_place(root, "java-tmp", "java-17-x64").error().message, "Java 临时目录无效");
  EXPECT_EQ(move_runtime_into_place(root, ".java-0D3C1E6A-8A57-4B6E-9D53-2F3E0A8E1C44", "java-17-x64").error().message,
            "只能替换启动器内的托管 Java。");
  EXPECT_EQ(move_runtime_into_place(root, ".java-0d3c1e6a-8a57-4b6e-9d53-2f3e0a8e1c44", "java-11-x64").error().message,
            "只能替换启动器内的托管 Java。");
  EXPECT_TRUE(move_runtime_into_place(root, ".java-0d3c1e6a-8a57-4b6e-9d53-2f3e0a8e1c44", "java-25-aarch64"));
  EXPECT_TRUE(fs::is_directory(root / "runtimes/java-25-aarch64"));
}

}  // namespace
}  // namespace quendari::install
