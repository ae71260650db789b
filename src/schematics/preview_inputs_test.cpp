/*
 * Checks how preview inputs are picked and read from disk: which folder entries count as jars,
 * when a text file is returned, and which line of an options text supplies the resource packs.
 * Each test builds its own temporary folder or passes text directly, so none depends on another.
 */
#include "schematics/preview_inputs.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::schematics {
namespace {

namespace fs = std::filesystem;

TEST(PreviewInputs, JarFilesAreExactlyNamedPlainEntries) {
  fakes::TempDir mods;
  for (const char* name : {"a.jar", "b.JAR", "c.jar.disabled", ".jar", "e.zip"}) fakes::write_file(mods / name, "x");
  fs::create_directories(mods / "d.jar");
  // The target is itself accepted, so l.jar can be left out only for being a link.
  fs::create_symlink(mods / "a.jar", mods / "l.jar");
  ASSERT_EQ(::mkfifo((mods / "f.jar").c_str(), 0600), 0);  // the jar reader refuses it later, without blocking
  FolderListing listing(mods.path());
  std::vector<std::string> found;
  while (auto jar = next_jar_file(listing)) found.push_back(jar->filename().string());
  // Directory order is unspecified, so the names are sorted before the comparison.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"a.jar", "f.jar"}));
  EXPECT_FALSE(next_jar_file(listing));

  FolderListing missing(mods / "nowhere");
  EXPECT_FALSE(next_jar_file(missing));
}

TEST(PreviewInputs, TextFilesMustBeUtf8) {
  fakes::TempDir dir;
  fakes::write_file(dir / "options.txt", "lang:zh_cn\n");
  fakes::write_file(dir / "bad.txt", "\xFF");
  EXPECT_EQ(read_text_file(dir / "options.txt").value(), "lang:zh_cn\n");
  EXPECT_FALSE(read_text_file(dir / "bad.txt"));
  EXPECT_FALSE(read_text_file(dir / "missing.txt"));
  // A plain blocking open of a FIFO with no writer would hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  EXPECT_FALSE(read_text_file(dir / "fifo.txt"));
}

TEST(PreviewInputs, ResourcePackLineIsTheFirstThatStartsWithTheKey) {
  EXPECT_EQ(resource_pack_entries("a:b\r\nresourcePacks:[\"vanilla\"]\r\nresourcePacks:[]\n"), "[\"vanilla\"]");
  EXPECT_EQ(resource_pack_entries("resourcePacks:"), "");
  EXPECT_EQ(resource_pack_entries("resourcePacks:[\"x\"]"), "[\"x\"]");
  // The first line lacks the final "s" and the second starts with a space, so neither begins with
  // the key.
  EXPECT_FALSE(resource_pack_entries("resourcePack:\n incompatibleResourcePacks:[]\n"));
  EXPECT_FALSE(resource_pack_entries(""));
}

}  // namespace
}  // namespace quendari::schematics
