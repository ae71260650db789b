/*
 * Runs the model export on tiny hand-made block boxes and compares the written files with exact
 * text or line counts. The fixture gives each test its own folder and progress sink, and run()
 * passes both to export_world_obj with an optional face limit and cancel flag. The cases cover the
 * face order, hidden faces, colour rounding, the limit and cancellation.
 */
#include "worlds/model_export.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.hpp"
#include "worlds/block_test_support.hpp"
#include "worlds/cancellation.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;

// Compares the prefix only at line starts. The text must end in a newline, since the next start is
// taken from the newline just found.
std::size_t count_lines(const std::string& text, std::string_view start) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    if (text.compare(at, start.size(), start) == 0) ++n;
    at = end + 1;
  }
  return n;
}

// Blocks along x in a width x 1 x 1 box.
SelectionBlocks row(std::vector<std::string> palette, std::vector<std::uint32_t> blocks) {
  SelectionBlocks b;
  b.palette = std::move(palette);
  // The width is taken before the vector is moved away two lines below; afterwards its size could
  // no longer be relied on.
  b.width = blocks.size();
  b.height = b.length = 1;
  b.blocks = std::move(blocks);
  return b;
}

struct ModelFixture : ::testing::Test {
  fakes::TempDir dir;
  testing::ProgressSink sink;
  Status run(const SelectionBlocks& b, std::uint64_t limit = kModelMaxFaces, runtime::CancelFlag cancel = nullptr) {
    return export_world_obj(b, dir.path(), cancel, sink.progress, limit);
  }
  std::string obj() { return fakes::read_file(dir / "world.obj"); }
};

TEST_F(ModelFixture, OneStoneGolden) {
  ASSERT_TRUE(run(row({"minecraft:air", "minecraft:stone"}, {1})));
  // The faces come in the order -x, +x, -y, +y, -z, +z. Each one writes its own four vertices, so
  // corners are repeated and the indices simply run on: 1 to 4, 5 to 8, up to 24.
  EXPECT_EQ(obj(),
            "# Quendari voxel surface model; one block = one unit\nmtllib world.mtl\no World\n"
            "usemtl block_1\n"
            "v 0 0 0\nv 0 0 1\nv 0 1 1\nv 0 1 0\nf 1 2 3 4\n"
            "v 1 0 1\nv 1 0 0\nv 1 1 0\nv 1 1 1\nf 5 6 7 8\n"
            "v 0 0 1\nv 0 0 0\nv 1 0 0\nv 1 0 1\nf 9 10 11 12\n"
            "v 0 1 0\nv 0 1 1\nv 1 1 1\nv 1 1 0\nf 13 14 15 16\n"
            "v 1 0 0\nv 0 0 0\nv 0 1 0\nv 1 1 0\nf 17 18 19 20\n"
            "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nf 21 22 23 24\n");
  // The palette's air entry gets a material too, although no face uses it, so block_N keeps
  // matching palette index N. Stone's 0.5176 is the colour byte 132 divided by 255.
  EXPECT_EQ(fakes::read_file(dir / "world.mtl"),
            "# minecraft:air\nnewmtl block_0\nKd 0.7647 0.6000 0.3137\nKa 0.1 0.1 0.1\nd 1\nillum 1\n\n"
            "# minecraft:stone\nnewmtl block_1\nKd 0.5176 0.5294 0.5412\nKa 0.1 0.1 0.1\nd 1\nillum 1\n\n");
  const std::string readme = fakes::read_file(dir / "说明.txt");
  // The size is in UTF-8 bytes, where each Chinese character takes three.
  EXPECT_EQ(readme.size(), 371u);
  EXPECT_EQ(readme,
            "Quendari OBJ/MTL 体素表面模型\n"
            "将 world.obj 和 world.mtl 放在同一文件夹中导入建模软件。\n"
            "每格方块为 1 个模型单位，原点在所选范围的最小坐标。\n"
            "仅导出可见方块表面及近似纯色材质；不包含原版或模组材质贴图，楼梯、植物、流体等按方块轮廓显示。\n"
            "不包含玩家、活动实体或背包。\n");
  // The box is one layer high, so there is a single step, 1 of 1.
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0]["label"], "读取并导出存档");
  EXPECT_EQ(sink.events[0]["current"], 1);
  EXPECT_EQ(sink.events[0]["total"], 1);
}

TEST_F(ModelFixture, NeighboursHideFacesUnlessTheyAreAir) {
  // Two touching blocks have 12 sides and lose the two that meet, which leaves 10. Water and glass
  // hide a neighbour's face just as stone does, while cave_air counts as air and adds no faces. In
  // the last case the gap leaves all 12, and the second stone needs no new usemtl because the
  // material has not changed.
  const std::vector<std::tuple<std::vector<std::string>, std::vector<std::uint32_t>, std::size_t, std::size_t>> cases = {
      // palette, blocks, faces, material switches
      {{"minecraft:air", "minecraft:stone"}, {1, 1}, 10, 1},
      {{"minecraft:air", "minecraft:stone", "minecraft:water[level=0]"}, {1, 2}, 10, 2},
      {{"minecraft:air", "minecraft:stone", "minecraft:glass"}, {1, 2}, 10, 2},
      {{"minecraft:air", "minecraft:stone", "minecraft:cave_air"}, {1, 2}, 6, 1},
      {{"minecraft:air", "minecraft:stone"}, {1, 0, 1}, 12, 1},
  };
  for (const auto& [palette, blocks, faces, switches] : cases) {
    ASSERT_TRUE(run(row(palette, blocks)));
    const std::string text = obj();
    EXPECT_EQ(count_lines(text, "f "), faces) << palette.back();
    EXPECT_EQ(count_lines(text, "v "), faces * 4);
    EXPECT_EQ(count_lines(text, "usemtl "), switches) << palette.back();
  }
  // The stone's +x face is the one the water hides: -x, -y, +y, -z, +z.
  ASSERT_TRUE(run(row({"minecraft:air", "minecraft:stone", "minecraft:water[level=0]"}, {1, 2})));
  // After the -x face the next vertex is "v 0 0 1", the start of -y. A +x face would have started
  // with "v 1 0 1".
  EXPECT_NE(obj().find("usemtl block_1\nv 0 0 0\nv 0 0 1\nv 0 1 1\nv 0 1 0\nf 1 2 3 4\nv 0 0 1\n"), std::string::npos);
}

TEST_F(ModelFixture, ColourByteOf128IsWrittenAs0Point5020) {
  ASSERT_TRUE(run(row({"minecraft:air", "minecraft:block_37"}, {1})));
  // 128 / 255 is 0.50196, which rounds to 0.5020 at four decimals.
  EXPECT_NE(fakes::read_file(dir / "world.mtl").find("newmtl block_1\nKd 0.5020 "), std::string::npos);
}

// Two stones show exactly 10 faces, so a limit of 10 still passes and 9 fails: the limit itself is
// allowed.
TEST_F(ModelFixture, FaceLimitCountsEveryFace) {
  const auto two = row({"minecraft:air", "minecraft:stone"}, {1, 1});
  EXPECT_TRUE(run(two, 10));
  auto over = run(two, 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kModelTooManyFaces);
}

TEST_F(ModelFixture, CancelIsSeenAtTheNextLayer) {
  SelectionBlocks b;
  b.palette = {"minecraft:air", "minecraft:stone"};
  b.width = b.length = 2;
  b.height = 3;
  b.blocks.assign(12, 1);
  auto cancel = runtime::make_cancel_flag();
  // The first progress event raises the flag, so layer one of three is finished and the second
  // layer is where the export stops. That leaves one event and no readme.
  sink.app.add_sink([&](const std::string&, const nlohmann::ordered_json&) { cancel->store(true); });
  auto r = run(b, kModelMaxFaces, cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kExportCancelled);
  EXPECT_EQ(sink.events.size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "说明.txt"));
}

}  // namespace
}  // namespace quendari::worlds
