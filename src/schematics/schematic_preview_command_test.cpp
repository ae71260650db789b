// schematic_preview through the dispatcher, on a managed instance whose
// version store and jar the test writes.
#include <gtest/gtest.h>

#include <thread>

#include "install/version_store_test_support.hpp"
#include "schematics/model_test_support.hpp"
#include "schematics/preview_guard.hpp"
#include "schematics/schematics_test_support.hpp"
#include "tests/fakes/schematic_documents.hpp"

namespace quendari::schematics {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::MachineMemory;

// Builds a managed instance at version 1.20.1 whose jar holds the resources of a single block,
// stone. That is enough for the one-stone schematic the tests preview in precise mode.
struct Preview : testing::SchematicInstance {
  fs::path store;
  Preview() {
    state->data_dir = game / "data";
    store = state->data_dir / "cache";
    auto db = *state->config.lock();
    db->instances.front().version = "1.20.1";
    db->instances.front().managed = true;
    // The record gives an id but no jar name, and the jar is written where jar_path() says:
    // versions/1.20.1/1.20.1.jar.
    install::testing::write_record(store, "1.20.1", {{"id", "1.20.1"}});
    testing::GameResources jar;
    jar.cube_block("stone");
    jar.write_jar(jar_path());
  }
  fs::path jar_path() const { return store / "versions" / "1.20.1" / "1.20.1.jar"; }
  Result<nlohmann::ordered_json> preview(const std::string& name, bool precise) {
    return call("schematic_preview", json{{"id", "inst"}, {"name", name}, {"precise", precise}});
  }
};

// Keeps the order in which the answer was filled, so comparing the result checks the key order as
// well as the set.
std::vector<std::string> keys_of(const nlohmann::ordered_json& answer) {
  std::vector<std::string> keys;
  for (const auto& item : answer.items()) keys.push_back(item.key());
  return keys;
}

// Both modes are held to this one list, which is why the colour answer carries a null
// texture_data_url instead of leaving it out.
const std::vector<std::string> kAnswerKeys{"name", "signature", "format", "dimensions", "blocks", "faces",
                                          "vertex_count", "mesh_base64", "warning", "mesh_format",
                                          "texture_data_url", "precise", "limits"};

TEST(SchematicPreviewCommand, ColourMeshOfOneStone) {
  // The limits expected below belong to one profile, so the memory figures are set before the
  // command chooses it.
  MachineMemory normal(12'000, 6'000);
  Preview f;
  f.put("a.schem", fakes::sponge_bytes({}));
  auto answer = f.preview("a.schem", false);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(keys_of(*answer), kAnswerKeys);
  EXPECT_EQ((*answer)["faces"], 6);
  EXPECT_EQ((*answer)["vertex_count"], 36);
  // 36 vertices of 16 bytes are 576 bytes, and base64 turns every 3 bytes into 4 characters: 768,
  // with no padding.
  EXPECT_EQ((*answer)["mesh_base64"].get<std::string>().size(), 768u);
  EXPECT_EQ((*answer)["mesh_format"], "xyz-rgba16");
  EXPECT_TRUE((*answer)["texture_data_url"].is_null());
  EXPECT_EQ((*answer)["precise"], false);
  EXPECT_EQ((*answer)["warning"], "模型以方块和近似颜色展示，不包含实体、材质贴图及方块的细小形状。");
  EXPECT_EQ((*answer)["limits"].dump(),
            R"({"input_bytes":16777216,"nbt_bytes":33554432,"max_volume":1048576,"max_blocks":250000,)"
            R"("max_faces":100000,"max_dimension":1024,"allocation":50331648,"array_items":16000000})");
  // Loaded under the machine's profile, not the thumbnail's light one.
  auto thumbnail = f.call("schematic_thumbnail", json{{"id", "inst"}, {"name", "a.schem"}});
  ASSERT_TRUE(thumbnail);
  // File and kind are the same in both calls, so the difference comes from max_volume, which is
  // hashed into the signature.
  EXPECT_NE((*thumbnail)["signature"], (*answer)["signature"]);
}

TEST(SchematicPreviewCommand, PreciseMeshFromTheCoreJar) {
  Preview f;
  f.put("a.schem", fakes::sponge_bytes({}));
  auto answer = f.preview("a.schem", true);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(keys_of(*answer), kAnswerKeys);
  EXPECT_EQ((*answer)["faces"], 6);
  // A face takes 6 vertices of 24 bytes, or 144. Six faces are 864 bytes, which base64 makes 1,152
  // characters.
  EXPECT_EQ((*answer)["mesh_base64"].get<std::string>().size(), 6u * 144u / 3u * 4u);
  EXPECT_EQ((*answer)["mesh_format"], "xyz-uv-rgba24");
  EXPECT_TRUE((*answer)["texture_data_url"].get<std::string>().starts_with("data:image/png;base64,"));
  EXPECT_EQ((*answer)["precise"], true);
  EXPECT_EQ((*answer)["warning"], "使用本机游戏模型和材质；动画与生物群系颜色为静态近似。");

  // The schematic stays as it was, so the second failure comes from the jar lookup, which runs on
  // each precise request.
  fs::remove(f.jar_path());
  auto missing = f.preview("a.schem", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "未找到此实例的游戏核心与材质，请先补全游戏文件。");
}

TEST(SchematicPreviewCommand, ThumbnailAndPreviewTakeTurns) {
  Preview f;
  f.put("a.schem", fakes::sponge_bytes({}));
  // The test holds the permit itself, so both commands have to wait for it.
  auto held = preview_guard().acquire();
  fakes::Answers answers;
  fakes::dispatch_command(f.ctx(), "schematic_preview", json{{"id", "inst"}, {"name", "a.schem"}, {"precise", false}},
                          answers.reply());
  fakes::dispatch_command(f.ctx(), "schematic_thumbnail", json{{"id", "inst"}, {"name", "a.schem"}}, answers.reply());
  // Gives a command that ignores the permit time to answer. A slow machine can make this check
  // miss such an answer but cannot make it fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(answers.count(), 0u);
  // Must come before wait_for, since neither command can answer while the permit is held. The
  // order of the two answers is left open.
  held.release();
  ASSERT_TRUE(answers.wait_for(2));
  for (const auto& answer : answers.got) EXPECT_TRUE(answer) << answer.error();
}

}  // namespace
}  // namespace quendari::schematics
