/*
 * Imports real archives from a picked folder into a temporary instance and checks the count or the
 * exact error, along with what the content folders hold afterwards. The instance starts with an
 * Iris jar, so iris.jar shows up in each listing of its mods folder. Several tests end by
 * comparing that listing, which would also reveal a temporary file left behind.
 */
#include "content/content_import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"

namespace quendari::content {
namespace {

using testing::ContentInstance;
using testing::folder_names;
using testing::read_file;
using testing::write_file;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

class ContentImport : public ::testing::Test {
 protected:
  ContentImport() {
    // Iris makes shader packs importable.
    inst.jar("iris.jar", {{"fabric.mod.json", R"({"id":"iris"})"}});
    fs::create_directories(picked());
  }
  // The copy fault is process-wide; resetting it here keeps a failed test from breaking the ones
  // after it.
  ~ContentImport() override { inject_import_copy_fault(0); }

  fs::path picked() const { return inst.dir / "picked"; }
  std::string zip(const std::string& name, const std::vector<fakes::ZipEntry>& entries) const {
    fakes::write_zip(picked() / name, entries);
    return (picked() / name).string();
  }
  // ftruncate sets the length without writing data, so a file of 512 MiB is made quickly and takes
  // hardly any disk space on file systems with sparse files.
  std::string sparse(const std::string& name, std::uint64_t size) const {
    int fd = ::open((picked() / name).c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return (picked() / name).string();
  }
  Result<std::uint64_t> import(std::string_view kind, const std::vector<std::string>& paths) {
    return import_content_files(*inst.state, "inst", kind, paths);
  }

  ContentInstance inst;
};

TEST_F(ContentImport, CountsAndLimits) {
  EXPECT_EQ(import("mods", {}), 0u);
  // None of the 101 paths exists. Getting the count error instead of a missing-file error shows
  // that the limit is checked before any path is touched.
  std::vector<std::string> too_many(101, (inst.dir / "missing.jar").string());
  EXPECT_EQ(import("mods", too_many), fail("一次最多导入 100 个文件。"));
  EXPECT_EQ(import("screenshots", {}), fail("截图请从游戏中生成。"));
  // An unknown kind is found when the first file's destination is built.
  EXPECT_EQ(import("textures", {}), 0u);
  EXPECT_EQ(import("textures", {zip("t.zip", {{"pack.mcmeta", "{}"}})}), fail("未知的内容分类"));
  EXPECT_EQ(import_content_files(*inst.state, "nope", "mods", {}), fail("找不到这个实例，请刷新列表。"));
  (*inst.state->processes.lock())->emplace("inst", state::RunningGame{"inst", 7});
  // Even an empty import is refused while the game runs.
  EXPECT_EQ(import("mods", {}), fail("请先在游戏中保存并退出，再修改实例文件。"));
}

TEST_F(ContentImport, KeepsTheNameAsGivenAndChecksPacks) {
  auto mod = zip("Foo.JAR", {{"fabric.mod.json", "{}"}});
  auto pack = zip("Pack.zip", {{"pack.mcmeta", "{}"}, {"assets/x.txt", "x"}});
  // Its pack.mcmeta lies one folder down, which is not enough for a resource pack.
  auto nested = zip("Nested.zip", {{"inner/pack.mcmeta", "{}"}});
  // Shader packs have no pack.mcmeta requirement, so this archive imports without one.
  auto shader = zip("BSL.zip", {{"shaders/a.fsh", "x"}});
  EXPECT_EQ(import("mods", {mod}), 1u);
  // The bytes arrive unchanged and the upper-case ending is kept.
  EXPECT_EQ(read_file(inst.mods() / "Foo.JAR"), read_file(mod));
  EXPECT_EQ(import("resources", {pack}), 1u);
  EXPECT_EQ(import("resources", {nested}), fail("资源包根目录缺少 pack.mcmeta。"));
  EXPECT_EQ(import("shaders", {shader}), 1u);
  EXPECT_EQ(folder_names(inst.game_dir() / "resourcepacks"), Names{"Pack.zip"});
  EXPECT_EQ(folder_names(inst.game_dir() / "shaderpacks"), Names{"BSL.zip"});
  EXPECT_EQ(folder_names(inst.mods()), (Names{"Foo.JAR", "iris.jar"}));
}

TEST_F(ContentImport, RefusalTable) {
  // A readable archive, so only its ending can be the reason for refusal; the same holds for the
  // next one.
  auto zip_as_mod = zip("a.zip", {{"x", "x"}});
  auto jar_as_shader = zip("b.jar", {{"x", "x"}});
  // This and the next are complete resource packs that pass the archive checks, so the refusal
  // comes from the name when the destination is built.
  auto hidden = zip(".hidden.zip", {{"pack.mcmeta", "{}"}});
  auto control = zip("bad\x01name.zip", {{"pack.mcmeta", "{}"}});
  write_file(picked() / "text.jar", "not a zip");
  fs::create_directories(picked() / "folder.jar");
  // The target is a good zip with the right ending, so the refusal is due to the link itself.
  fs::create_symlink(picked() / "a.zip", picked() / "link.zip");
  struct Case {
    std::string kind;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"mods", zip_as_mod, "模组需要 JAR 文件，资源包和光影包需要 ZIP 文件。"},
      {"shaders", jar_as_shader, "模组需要 JAR 文件，资源包和光影包需要 ZIP 文件。"},
      {"resources", hidden, "文件名无效"},
      {"resources", control, "文件名无效"},
      {"mods", (picked() / "text.jar").string(), "文件不是有效的 JAR / ZIP 压缩包"},
      {"mods", (picked() / "folder.jar").string(), "请选择小于 512 MB 的普通文件。"},
      {"shaders", (picked() / "link.zip").string(), "请选择小于 512 MB 的普通文件。"},
      {"mods", (picked() / "absent.jar").string(), "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(import(c.kind, {c.path}), fail(c.error)) << c.path;
  // No refused file left a trace, neither under its own name nor under a temporary one.
  EXPECT_EQ(folder_names(inst.mods()), Names{"iris.jar"});
}

TEST_F(ContentImport, SizeBoundary) {
  // Exactly 512 MiB passes the size check and reaches the archive check; one byte more does not.
  EXPECT_EQ(import("mods", {sparse("exact.jar", kImportMaxFileBytes)}), fail("文件不是有效的 JAR / ZIP 压缩包"));
  // The message changes from the archive error to the size error, which places the limit between
  // these two sizes.
  EXPECT_EQ(import("mods", {sparse("over.jar", kImportMaxFileBytes + 1)}), fail("请选择小于 512 MB 的普通文件。"));
}

TEST_F(ContentImport, ConflictReportsFilesAlreadyImported) {
  auto a = zip("a.jar", {{"fabric.mod.json", "{}"}});
  auto b = zip("b.jar", {{"fabric.mod.json", R"({"id":"new"})"}});
  // This content is not an archive and differs from the picked b.jar, so a replacement would be
  // noticed.
  write_file(inst.mods() / "b.jar", "mine");
  EXPECT_EQ(import("mods", {a, b}), fail("「b.jar」已存在，已导入 1 个文件；请检查文件夹后再试。"));
  // The first file was finished before the conflict and stays, matching the 1 in the message.
  EXPECT_EQ(read_file(inst.mods() / "a.jar"), read_file(a));
  EXPECT_EQ(read_file(inst.mods() / "b.jar"), "mine");
}

TEST_F(ContentImport, AFailedCopyLeavesNoTemporaryFile) {
  // Bytes that do not compress, so the archive is larger than the fault's offset.
  std::string noise(300000, '\0');
  // A fixed seed gives the same bytes on each run. The top byte of each step is used, since the
  // low bits of such a generator repeat in short cycles.
  std::uint32_t seed = 12345;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  auto big = zip("big.jar", {{"fabric.mod.json", "{}"}, {"data.bin", noise}});
  // The archive exceeds 65536 bytes, so the copy fails partway, with the temporary file already
  // begun.
  inject_import_copy_fault(ENOSPC, 65536);
  EXPECT_EQ(import("mods", {big}), fail("No space left on device (os error 28)"));
  EXPECT_EQ(folder_names(inst.mods()), Names{"iris.jar"});
  inject_import_copy_fault(0);
  // The same archive imports once the fault is off, so the failed attempt left nothing in its way.
  EXPECT_EQ(import("mods", {big}), 1u);
  EXPECT_EQ(folder_names(inst.mods()), (Names{"big.jar", "iris.jar"}));
}

TEST_F(ContentImport, ModsNeedALoader) {
  // No libraries at all, so neither a loader nor a shader component can be detected.
  ContentInstance plain(nlohmann::json::array(), "原版");
  fs::create_directories(plain.dir / "p");
  fakes::write_zip(plain.dir / "p" / "a.jar", {{"x", "x"}});
  EXPECT_EQ(import_content_files(*plain.state, "inst", "mods", {(plain.dir / "p" / "a.jar").string()}),
            fail("此实例未检测到模组加载器，不能管理模组。"));
  // No paths are given, yet it fails: support for the kind is checked before the files.
  EXPECT_EQ(import_content_files(*plain.state, "inst", "shaders", {}),
            fail("未检测到 Iris 或 OptiFine。安装兼容的光影组件后可管理光影包。"));
}

}  // namespace
}  // namespace quendari::content
