/*
 * Runs whole extractions on archives built in temporary folders and checks both the returned
 * status and what is left on disk. The second half matters because a refused archive still leaves
 * the files of its earlier entries behind. The cases cover the order of the two override folders,
 * declared sizes, cancelling, links in the destination and entries that depend on one another.
 */
#include "import/pack_overrides.hpp"

#include <map>

#include <gtest/gtest.h>

#include "formats/zip_entry_name.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/zip_builder.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::import {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Every file below `root` with its content.
Files extracted_files(const fs::path& root) {
  Files files;
  std::error_code ec;
  // A root that cannot be opened gives the end iterator, so a missing folder reads as empty.
  // Folders themselves are not recorded, which is why "overrides/empty/" appears in no expected
  // result.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) files[it->path().lexically_relative(root).generic_string()] = fakes::read_file(it->path());
  }
  return files;
}

struct OverrideCase {
  const char* title;
  std::vector<fakes::ZipEntry> entries;
  bool overrides_only;
  Status outcome;
  Files files;  // what the destination holds afterwards
};

TEST(PackOverrides, Extraction) {
  // Keys for the duplicate check include the prefix, so a.txt may appear once under each override
  // folder, while two spellings under the same one clash. In the clashes the first file is already
  // planned and still gets written. The unsafe entry is refused although it lies outside the
  // override folders, because names are checked before the prefix filter; it comes first, so
  // nothing is written.
  const std::vector<OverrideCase> cases = {
      {"client overrides replace overrides; other entries stay packed",
       {{"overrides/a.txt", "one"}, {"client-overrides/a.txt", "two"}, {"overrides/config/b.txt", "b"},
        {"overrides/", ""}, {"overrides/empty/", ""}, {"mods/c.jar", "c"}, {"modrinth.index.json", "{}"}},
       true, ok(), {{"a.txt", "two"}, {"config/b.txt", "b"}}},
      {"names differing only in letter case",
       {{"overrides/Config/A.txt", "1"}, {"overrides/config/a.txt", "2"}}, true, fail(kPackDuplicateEntry),
       {{"Config/A.txt", "1"}}},
      {"non-ASCII names differing only in letter case",
       {{"overrides/Ä.txt", "1"}, {"overrides/ä.txt", "2"}}, true, fail(kPackDuplicateEntry), {{"Ä.txt", "1"}}},
      {"an unsafe entry outside the override folders",
       {{"elsewhere/../../x.txt", "x"}, {"overrides/a.txt", "a"}}, true, fail(formats::kZipUnsafePath), {}},
      {"the whole archive",
       {{"versions/1.20.1/1.20.1.json", "{}"}, {"mods/m.jar", "m"}, {"overrides/o.txt", "o"}}, false, ok(),
       {{"versions/1.20.1/1.20.1.json", "{}"}, {"mods/m.jar", "m"}, {"overrides/o.txt", "o"}}},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so files left by a refused archive cannot leak into the next
    // comparison.
    fakes::TempDir dir;
    fakes::write_zip(dir / "pack.zip", c.entries);
    fs::create_directories(dir / "out");
    EXPECT_EQ(extract_modpack_overrides(dir / "pack.zip", dir / "out", c.overrides_only, runtime::make_cancel_flag()),
              c.outcome)
        << c.title;
    EXPECT_EQ(extracted_files(dir / "out"), c.files) << c.title;
  }
}

TEST(PackOverrides, DeclaredSizesAreHeldBeforeAndAfterTheBytes) {
  fakes::TempDir dir;
  fs::create_directories(dir / "out");
  // A declared size above 512 MiB is refused before anything is written.
  fakes::write_file(dir / "big.zip", fakes::build_zip({{.name = "overrides/small.txt", .data = "s"},
                                                       {.name = "overrides/big.bin",
                                                        .data = "tiny",
                                                        .declared_size = 536'870'913u}}));
  EXPECT_EQ(extract_modpack_overrides(dir / "big.zip", dir / "out", true, runtime::make_cancel_flag()),
            fail(kPackExtractTooLarge));
  // small.txt was queued before big.bin was refused, and the queue is written before the refusal
  // is returned.
  EXPECT_EQ(extracted_files(dir / "out"), (Files{{"small.txt", "s"}}));
  // Within the limit, the bytes must then match the declared size: an entry
  // that pours out more is stopped one byte past it.
  fakes::write_file(dir / "lying.zip", fakes::build_zip({{.name = "overrides/lie.bin",
                                                          .data = std::string(10'000, 'x'),
                                                          .declared_size = 100u}}));
  EXPECT_EQ(extract_modpack_overrides(dir / "lying.zip", dir / "out", true, runtime::make_cancel_flag()),
            fail(kPackEntrySizeMismatch));
  // 100 declared bytes plus the one that reveals the excess. file_size throws if the file is
  // missing, so this also needs the partial file to be there.
  EXPECT_LE(fs::file_size(dir / "out" / "lie.bin"), 101u);
}

TEST(PackOverrides, ASetFlagStopsBeforeTheNextEntry) {
  fakes::TempDir dir;
  fakes::write_zip(dir / "pack.zip", {{"overrides/a.txt", "a"}});
  auto cancel = runtime::make_cancel_flag();
  // Set before the call, so planning stops at the first entry with nothing queued. The message is
  // written out below to pin the text itself.
  cancel->store(true);
  EXPECT_EQ(extract_modpack_overrides(dir / "pack.zip", dir / "out", true, cancel), fail("已取消整合包安装"));
  EXPECT_TRUE(extracted_files(dir / "out").empty());
}

TEST(PackOverrides, ALinkInTheDestinationIsNotWrittenThrough) {
  fakes::TempDir dir;
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "elsewhere");
  // Without a check on links, "config/a.txt" would land in `elsewhere`, outside the destination.
  fs::create_symlink(dir / "elsewhere", dir / "out" / "config");
  fakes::write_zip(dir / "pack.zip", {{"overrides/config/a.txt", "a"}});
  EXPECT_FALSE(extract_modpack_overrides(dir / "pack.zip", dir / "out", true, runtime::make_cancel_flag()));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// Written on several threads, a large archive still ends as one written entry
// by entry: client overrides win, and a folder where an earlier file goes
// meets that file.
TEST(PackOverrides, ManyEntriesEndAsInOrder) {
  fakes::TempDir dir;
  std::vector<fakes::ZipEntry> entries;
  Files expected;
  for (int i = 0; i < 60; ++i) {
    entries.push_back({fmt::format("overrides/f{}.txt", i), fmt::format("o{}", i)});
    expected[fmt::format("f{}.txt", i)] = fmt::format("o{}", i);
  }
  // The last override is slow to write; the client override of it comes next.
  entries.push_back({"overrides/big.bin", std::string(4 << 20, 'o')});
  // The first, a middle and the last of the 60 files are replaced, so their targets are planned a
  // second time.
  for (int i : {0, 30, 59}) {
    entries.push_back({fmt::format("client-overrides/f{}.txt", i), fmt::format("c{}", i)});
    expected[fmt::format("f{}.txt", i)] = fmt::format("c{}", i);
  }
  // Position 60 holds "overrides/big.bin", so the client copy lands in front of it in the archive.
  // Planning goes through the archive once per prefix, so the 4 MiB file is still the last
  // override planned and this one the first client override. The repeated target makes EntryPlan
  // write its queue first; without that, the slow write could finish last and win.
  entries.insert(entries.begin() + 60, {"client-overrides/big.bin", "c"});
  fakes::write_zip(dir / "pack.zip", entries);
  fs::create_directories(dir / "out");
  EXPECT_EQ(extract_modpack_overrides(dir / "pack.zip", dir / "out", true, runtime::make_cancel_flag()), ok());
  auto files = extracted_files(dir / "out");
  // Compared by hand so that a failure prints a size and not 4 MiB of text. The entry is then
  // erased because `expected` does not list it.
  EXPECT_TRUE(files["big.bin"] == "c") << "big.bin holds " << files["big.bin"].size() << " bytes";
  files.erase("big.bin");
  EXPECT_EQ(files, expected);

  // The clash comes in two forms: a file that needs x as its parent folder, and an entry for the
  // folder x itself.
  for (const char* folder_entry : {"client-overrides/x/y.txt", "client-overrides/x/"}) {
    SCOPED_TRACE(folder_entry);
    fakes::TempDir other;
    std::vector<fakes::ZipEntry> clash = {{"overrides/x", "file"}};
    // These fill the queue between x and the clash. g19.txt is the last of them, so finding it
    // shows that everything queued earlier was written despite the failure.
    for (int i = 0; i < 20; ++i) clash.push_back({fmt::format("overrides/g{}.txt", i), "g"});
    clash.push_back({folder_entry, ""});
    fakes::write_zip(other / "pack.zip", clash);
    fs::create_directories(other / "out");
    EXPECT_FALSE(extract_modpack_overrides(other / "pack.zip", other / "out", true, runtime::make_cancel_flag()));
    EXPECT_EQ(fakes::read_file(other / "out" / "x"), "file");
    EXPECT_TRUE(fs::is_regular_file(other / "out" / "g19.txt"));
  }
}

}  // namespace
}  // namespace quendari::import
