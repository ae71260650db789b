#include "schematics/schematic_loading.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "core/digest_hex.hpp"
#include "schematics/schematics_test_support.hpp"
#include "tests/fakes/schematic_documents.hpp"

namespace quendari::schematics {
namespace {

// A cache whose parses are counted; each parse of "fail*" bytes fails.
struct CountingCache {
  // The parse function below captures `this`, so the struct must stay where it was built; the
  // atomic member already rules out copying it.
  std::atomic<int> parses{0};
  std::size_t blocks = 1;  // blocks of every parsed record
  SchematicParseCache cache{[this](std::string_view bytes, std::string_view) -> Result<ParsedSchematic> {
    ++parses;
    // The two ways a parse can end without a record: an error that is returned, and an exception
    // that leaves the function.
    if (bytes.starts_with("fail")) return fail("解析失败");
    if (bytes.starts_with("oom")) throw std::bad_alloc();
    ParsedSchematic parsed;
    parsed.blocks.assign(blocks, 1);
    parsed.palette = {"minecraft:air", "minecraft:stone"};
    return parsed;
  }};
};

struct Loading : ::testing::Test {
  fakes::TempDir game;
  CountingCache counted;
  std::filesystem::path put(const std::string& name, const std::string& bytes) {
    fakes::write_file(game / "schematics" / name, bytes);
    return game / "schematics" / name;
  }
  // Passes the fixture's own cache, because the default argument would be the one shared by the
  // whole process.
  Result<LoadedSchematic> load(const std::string& name, const MeshBuilder* builder = nullptr) {
    return load_schematic(game.path(), name, builder, counted.cache);
  }
};

TEST_F(Loading, TwoLoadsShareOneParse) {
  put("a.schem", "bytes");
  auto first = load("a.schem");
  auto second = load("a.schem");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(counted.parses, 1);
  // Compares addresses, not contents: both loads must hand out the same object.
  EXPECT_EQ(first->parsed.get(), second->parsed.get());
  EXPECT_EQ(first->signature, second->signature);
}

TEST_F(Loading, SignatureCoversBytesKindAndTheProfilesVolume) {
  put("a.schem", "bytes");
  auto light = load("a.schem");
  ASSERT_TRUE(light);
  // The eight volume bytes go lowest first: a volume of 1,048,576 (0x100000) would append 00 00 10
  // and then five zero bytes.
  std::string expected = "bytesschem";
  for (int i = 0; i < 8; ++i) expected.push_back(static_cast<char>(kLightLimits.max_volume >> (8 * i) & 0xFF));
  EXPECT_EQ(light->signature, sha256_hex(expected));
  // Holds for the rest of the test. The file is unchanged, but the new volume limit gives it a new
  // signature and so a second parse.
  ScopedPreviewLimits normal(kNormalLimits);
  auto other = load("a.schem");
  ASSERT_TRUE(other);
  EXPECT_NE(other->signature, light->signature);
  EXPECT_EQ(counted.parses, 2);
}

TEST_F(Loading, NineFilesEvictTheFirst) {
  // The contents must differ as well as the names, since the name is not part of the signature and
  // equal files would share one entry.
  for (int i = 0; i < 9; ++i) put(std::to_string(i) + ".schem", "file " + std::to_string(i));
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(load(std::to_string(i) + ".schem"));
  EXPECT_EQ(counted.cache.size(), 8u);
  // File 8 is still held, so the count stays at 9; file 0 was the oldest entry and has to be
  // parsed again.
  ASSERT_TRUE(load("8.schem"));
  EXPECT_EQ(counted.parses, 9);
  ASSERT_TRUE(load("0.schem"));
  EXPECT_EQ(counted.parses, 10);
}

TEST_F(Loading, ResultsAboveTheByteBudgetAreReturnedButNotKept) {
  put("big.schem", "big");
  // 16,777,216 / 6 is 2,796,202 blocks, or 16,777,212 bytes: just under the budget alone, and over
  // it once the fixed 512 are added.
  counted.blocks = kParseCacheBytes / 6;  // 6 bytes a block, plus the fixed 512
  auto big = load("big.schem");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->parsed->blocks.size(), counted.blocks);
  EXPECT_EQ(counted.cache.size(), 0u);
  ASSERT_TRUE(load("big.schem"));
  EXPECT_EQ(counted.parses, 2);
}

TEST_F(Loading, FailuresAreCachedAndAFailingMeshKeepsTheParse) {
  put("bad.schem", "fail here");
  for (int i = 0; i < 2; ++i) {
    auto bad = load("bad.schem");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "解析失败");
  }
  EXPECT_EQ(counted.parses, 1);

  put("a.schem", "fine");
  int built = 0;
  const MeshBuilder failing = [&](const ParsedSchematic&) -> Result<std::string> { ++built; return fail("网格失败"); };
  const MeshBuilder working = [&](const ParsedSchematic&) -> Result<std::string> { ++built; return std::string("mesh"); };
  // The builder's error fails this load, but the parse made for it stays cached, so the next load
  // only has to build the mesh.
  auto no_mesh = load("a.schem", &failing);
  ASSERT_FALSE(no_mesh);
  EXPECT_EQ(no_mesh.error(), "网格失败");
  auto with_mesh = load("a.schem", &working);
  ASSERT_TRUE(with_mesh);
  ASSERT_TRUE(with_mesh->color_mesh);
  EXPECT_EQ(*with_mesh->color_mesh, "mesh");
  auto again = load("a.schem", &working);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->color_mesh.get(), with_mesh->color_mesh.get());
  // One run of each builder: the third load got the stored mesh.
  EXPECT_EQ(built, 2);
  EXPECT_FALSE(load("a.schem")->color_mesh);  // no builder, no mesh
  EXPECT_EQ(counted.parses, 2);
}

TEST_F(Loading, RunningOutOfMemoryEndsOneLoadOnly) {
  put("oom.schem", "oom");
  put("a.schem", "fine");
  // The parser throws here. The exception must come back as an ordinary error and leave the cache
  // able to serve the next file.
  auto failed = load("oom.schem");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "原理图缓存读取失败");
  EXPECT_TRUE(load("a.schem"));
}

TEST_F(Loading, FileSizeIsCappedByTheThreadsInputBytes) {
  // The limit is inclusive: exactly input_bytes passes and one byte more is refused.
  put("exact.schem", std::string(kLightLimits.input_bytes, 'x'));
  put("over.schem", std::string(kLightLimits.input_bytes + 1, 'x'));
  EXPECT_TRUE(load("exact.schem"));
  auto over = load("over.schem");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "文件超过 8 MB，为控制内存占用不生成预览。");
  ScopedPreviewLimits normal(kNormalLimits);
  put("over16.schem", std::string(kNormalLimits.input_bytes + 1, 'x'));
  EXPECT_EQ(load("over16.schem").error(), "文件超过 16 MB，为控制内存占用不生成预览。");
}

TEST_F(Loading, SpecialFilesAndLinksAnswerAtOnce) {
  std::filesystem::create_directories(game / "schematics");
  // Opening a FIFO for reading normally blocks until a writer appears, so a loader that simply
  // opened it would hang this test.
  ASSERT_EQ(::mkfifo((game / "schematics" / "f.schem").c_str(), 0600), 0);
  put("real.schem", "x");
  // The target is a good file in the same folder, yet the link is refused with the same message as
  // a missing file.
  std::filesystem::create_symlink(game / "schematics" / "real.schem", game / "schematics" / "l.schem");
  EXPECT_EQ(load("f.schem").error(), "原理图必须是普通文件，不能使用符号链接。");
  EXPECT_EQ(load("l.schem").error(), "找不到原理图或文件包含不安全的链接，请刷新列表。");
  EXPECT_EQ(load("missing.schem").error(), "找不到原理图或文件包含不安全的链接，请刷新列表。");
  EXPECT_EQ(counted.parses, 0);
}

TEST(ParseCost, FixedPartBlocksThumbnailAndNames) {
  auto parsed = std::make_shared<ParsedSchematic>();
  parsed->blocks.assign(10, 0);
  parsed->thumbnail = "abc";
  parsed->palette = {"minecraft:air", "x"};
  // Ten blocks at 6 bytes give 60, and each name costs its length plus 32: 512 + 60 + 3 + 45 + 33
  // = 653. A cached error costs only the fixed part.
  EXPECT_EQ(estimate_parse_size(ParseOutcome(std::shared_ptr<const ParsedSchematic>(parsed))),
            512u + 60u + 3u + (13u + 32u) + (1u + 32u));
  EXPECT_EQ(estimate_parse_size(ParseOutcome(std::string("失败"))), 512u);
}

}  // namespace
}  // namespace quendari::schematics
