/*
 * Exercises the extraction against real zip files built in a scratch folder, including ones no
 * ordinary tool would produce. The fixture's jar() writes an archive, extract_natives unpacks it,
 * and written() lists what reached the natives folder, so a test can check both the answer and the
 * traces left on disk. Hostile cases also look outside the folder, since an error alone would not
 * prove that nothing escaped.
 */
#include "launch/natives.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "launch/launch_test_support.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// An entry name ending in "/" makes a folder, and its content is then ignored. Without a mode, the
// library's default attributes stay.
struct NativeEntry {
  std::string name;
  std::string content;
  std::optional<std::uint32_t> unix_mode;
};

// A native archive with entries stored as given (Unix modes when set).
void write_native_jar(const fs::path& path, const std::vector<NativeEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& e : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it only when the archive is
    // closed, so `entries` must live until then.
    zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
    // zip_dir_add appends the slash itself, so it is cut off here.
    const zip_int64_t index = e.name.ends_with('/') ? zip_dir_add(archive, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_RAW)
                                                    : zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW);
    // A successful zip_file_add takes over the source; a folder entry never uses it, so it is
    // released by hand.
    if (e.name.ends_with('/')) zip_source_free(source);
    ASSERT_GE(index, 0) << e.name;
    if (e.unix_mode)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, *e.unix_mode << 16);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Rewrites the recorded uncompressed size of the first entry in its local
// header and in the central directory.
void claim_first_entry_size(const fs::path& path, std::uint32_t size) {
  std::string bytes = read_file(path);
  auto put32 = [&](std::size_t at) {
    // Zip fields are little-endian: the lowest byte goes first.
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
  // The uncompressed size is 22 bytes into a local header and 24 bytes into a central one. Both
  // copies are changed so that they agree with each other.
  put32(22);
  const auto central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  put32(central + 24);
  write_file(path, bytes);
}

// The natives folder is several levels deep and does not exist at first, so the extraction has to
// create the whole chain.
struct NativesFixture {
  fakes::TempDir dir;
  fs::path natives = dir / "data" / "runtime" / "inst" / "natives";
  fs::path jar(const std::string& name, const std::vector<NativeEntry>& entries) {
    const auto path = dir / name;
    // A failed ASSERT leaves only the writer function; the path is returned regardless.
    write_native_jar(path, entries);
    return path;
  }
  std::set<std::string> written() const {
    std::set<std::string> out;
    std::error_code ec;
    // A missing folder sets the error code and gives an empty set, so tests can call this after a
    // refusal. Folders are listed as well as files.
    for (auto it = fs::recursive_directory_iterator(natives, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      out.insert(fs::relative(it->path(), natives).generic_string());
    return out;
  }
};

TEST(ExtractNatives, WritesLibrariesSkipsMetaInfAndFolders) {
  NativesFixture f;
  const auto a = f.jar("lwjgl-natives.jar", {{"META-INF/MANIFEST.MF", "m", {}},
                                             {"META-INF/SIGN.SF", "s", {}},
                                             {"linux/", "", {}},
                                             {"linux/x64/liblwjgl.so", "lwjgl-1", {}},
                                             {"./libopenal.so", "openal-1", 0100644}});
  ASSERT_TRUE(extract_natives({a}, f.natives));
  // "linux" appears because the library below it needs it, not because of the folder entry.
  EXPECT_EQ(f.written(), (std::set<std::string>{"linux", "linux/x64", "linux/x64/liblwjgl.so", "libopenal.so"}));
  EXPECT_EQ(read_file(f.natives / "libopenal.so"), "openal-1");

  // A second launch overwrites in place and leaves other files alone.
  write_file(f.natives / "libold.so", "old");
  const auto b = f.jar("v2.jar", {{"libopenal.so", "openal-2", {}}});
  ASSERT_TRUE(extract_natives({b}, f.natives));
  EXPECT_EQ(read_file(f.natives / "libopenal.so"), "openal-2");
  EXPECT_EQ(read_file(f.natives / "libold.so"), "old");
  EXPECT_EQ(read_file(f.natives / "linux/x64/liblwjgl.so"), "lwjgl-1");
}

TEST(ExtractNatives, EmptyListOnlyMakesTheFolder) {
  NativesFixture f;
  ASSERT_TRUE(extract_natives({}, f.natives));
  EXPECT_TRUE(fs::is_directory(f.natives));
  EXPECT_TRUE(f.written().empty());
}

TEST(ExtractNatives, NamesThatLeaveTheFolderAreRefused) {
  // The second name goes down one folder and up two, so a check of the first component alone would
  // let it through.
  for (const char* name : {"../escape.so", "a/../../escape.so", "/abs.so", "\\abs.so", "C:/x.so", "..\\escape.so"}) {
    NativesFixture f;
    const auto a = f.jar("bad.jar", {{name, "evil", {}}});
    EXPECT_EQ(extract_natives({a}, f.natives).error(), kNativesUnsafePath) << name;
    EXPECT_TRUE(f.written().empty()) << name;
    EXPECT_FALSE(fs::exists(f.natives.parent_path() / "escape.so")) << name;
  }
}

TEST(ExtractNatives, EnclosedNameRule) {
  using V = std::vector<std::string>;
  EXPECT_EQ(enclosed_name("a/b.so"), (V{"a", "b.so"}));
  EXPECT_EQ(enclosed_name("a\\.\\b.so"), (V{"a", "b.so"}));
  EXPECT_EQ(enclosed_name("a/../b.so"), (V{"b.so"}));
  // Only a single letter before the colon is a drive, so this stays an ordinary file name.
  EXPECT_EQ(enclosed_name("ab:c.so"), (V{"ab:c.so"}));
  EXPECT_FALSE(enclosed_name("a:b.so")) << "a drive prefix";
  // The explicit length keeps the NUL and the "b" in the string; a plain literal would end after
  // "a".
  EXPECT_FALSE(enclosed_name(std::string("a\0b", 3)));
  EXPECT_FALSE(enclosed_name(".."));
}

TEST(ExtractNatives, LinkEntryIsRefused) {
  NativesFixture f;
  // The good library comes first on purpose: it shows that the refusal stops the archive but does
  // not undo earlier entries.
  const auto a = f.jar("link.jar", {{"libgood.so", "ok", {}}, {"libevil.so", "/etc/passwd", 0120777}});
  EXPECT_EQ(extract_natives({a}, f.natives).error(), kNativesUnsafe);
  EXPECT_EQ(f.written(), (std::set<std::string>{"libgood.so"})) << "files before the refusal stay";
}

TEST(ExtractNatives, DeclaredSizeLimitIsExact) {
  NativesFixture f;
  const std::string at_limit(kNativeEntryMaxBytes, '\0');
  const auto ok_jar = f.jar("limit.jar", {{"big.so", at_limit, {}}});
  ASSERT_TRUE(extract_natives({ok_jar}, f.natives));
  EXPECT_EQ(fs::file_size(f.natives / "big.so"), kNativeEntryMaxBytes);

  // One byte over the limit is refused from the declared size, before the output file is created.
  const auto over = f.jar("over.jar", {{"bigger.so", at_limit + '\0', {}}});
  EXPECT_EQ(extract_natives({over}, f.natives).error(), kNativesUnsafe);
  EXPECT_FALSE(fs::exists(f.natives / "bigger.so"));
}

TEST(ExtractNatives, DataLongerThanItsHeaderSaysIsStopped) {
  NativesFixture f;
  const auto liar = f.jar("liar.jar", {{"liar.so", std::string(kNativeEntryMaxBytes + 1, '\0'), {}}});
  // With a claim of 10 bytes the entry passes the declared size check, so only the limit during
  // unpacking can stop it.
  claim_first_entry_size(liar, 10);
  auto result = extract_natives({liar}, f.natives);
  ASSERT_FALSE(result);
  std::error_code ec;
  // file_size returns the largest possible value on error, so this also fails if the partial file
  // is absent.
  EXPECT_LE(fs::file_size(f.natives / "liar.so", ec), kNativeEntryMaxBytes);
}

TEST(ExtractNatives, LinksPlantedInTheFolderAreNeverFollowed) {
  NativesFixture f;
  fs::create_directories(f.natives);
  const auto outside_file = f.dir / "outside.txt";
  const auto outside_dir = f.dir / "outside";
  write_file(outside_file, "keep me");
  fs::create_directories(outside_dir);
  // One link stands where a file would be written and one where a folder would be entered; the two
  // take different open calls.
  fs::create_symlink(outside_file, f.natives / "liblwjgl.so");
  fs::create_symlink(outside_dir, f.natives / "linux");

  const auto a = f.jar("a.jar", {{"liblwjgl.so", "overwrite", {}}});
  EXPECT_EQ(extract_natives({a}, f.natives).error(), kNativesUnsafe);
  EXPECT_EQ(read_file(outside_file), "keep me");
  // The link is refused, not replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(f.natives / "liblwjgl.so"));

  const auto b = f.jar("b.jar", {{"linux/libx.so", "x", {}}});
  EXPECT_EQ(extract_natives({b}, f.natives).error(), kNativesUnsafe);
  EXPECT_TRUE(fs::is_empty(outside_dir));
}

TEST(ExtractNatives, BrokenArchiveGivesTheReadersText) {
  NativesFixture f;
  write_file(f.dir / "text.jar", "not a zip");
  auto result = extract_natives({f.dir / "text.jar"}, f.natives);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
}

TEST(ExtractNatives, SpawnedExtractionAnswersThroughItsFuture) {
  NativesFixture f;
  const auto a = f.jar("a.jar", {{"liba.so", "a", {}}});
  auto done = spawn_natives_extraction({a}, f.natives);
  // get() waits for the worker, so the file can be read right after it.
  ASSERT_TRUE(done.get());
  EXPECT_EQ(read_file(f.natives / "liba.so"), "a");
}

TEST(LaunchFilesPresent, EveryPathMustExist) {
  fakes::TempDir dir;
  write_file(dir / "a.jar", "a");
  write_file(dir / "n.jar", "n");
  EXPECT_TRUE(launch_files_present({dir / "a.jar"}, {dir / "n.jar"}));
  // With nothing required, nothing can be missing.
  EXPECT_TRUE(launch_files_present({}, {}));
  EXPECT_FALSE(launch_files_present({dir / "a.jar", dir / "gone.jar"}, {dir / "n.jar"}));
  EXPECT_FALSE(launch_files_present({dir / "a.jar"}, {dir / "gone-native.jar"}));
}

}  // namespace
}  // namespace quendari::launch
