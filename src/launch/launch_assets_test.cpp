// The asset check of a launch: which index, and what counts as present.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launch/launch_prepare.hpp"
#include "launch/launch_test_support.hpp"

namespace quendari::launch {
namespace {

using nlohmann::json;

TEST(LaunchAssets, IndexNameFallsBackToAssetsThenLegacy) {
  fakes::TempDir dir;
  const std::string hash = "00112233445566778899aabbccddeeff00112233";
  // Objects lie in a folder named by the first two digits of their hash, here 00.
  testing::write_file(dir / "assets" / "objects" / "00" / hash, "x");
  // The second case has a numeric id, which is not taken as 17 but passed over for "assets"; the
  // third has neither and ends at legacy.
  for (const auto& [version, index] : std::vector<std::pair<json, std::string>>{
           {json{{"assetIndex", {{"id", "17"}}}, {"assets", "other"}}, "17"},
           {json{{"assetIndex", {{"id", 17}}}, {"assets", "other"}}, "other"},
           {json::object(), "legacy"}}) {
    testing::write_file(dir / "assets" / "indexes" / (index + ".json"),
                        json{{"objects", {{"a", {{"hash", hash}}}}}}.dump());
    LaunchContext ctx;
    ctx.store_root = dir.path();
    ctx.version = version;
    auto checked = check_launch_assets(ctx);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(ctx.asset_index_id, index);
  }
}

TEST(LaunchAssets, BrokenIndexesAndMissingObjectsHaveTheirOwnMessages) {
  // No version is set, so the index read is legacy.json. The first three cases break the index
  // step by step: not JSON, objects not a map, an entry without a hash. The last index is well
  // formed and fails because no object file was written.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "资源索引损坏，请补全实例"},
      {R"({"objects":[]})", "资源索引结构无效"},
      {R"({"objects":{"a":{"size":1}}})", "资源哈希缺失"},
      {R"({"objects":{"a":{"hash":"00112233445566778899aabbccddeeff00112234"}}})",
       "资源文件不完整，无法离线启动。请先联网补全实例。"},
  };
  for (const auto& [index, message] : cases) {
    fakes::TempDir dir;
    testing::write_file(dir / "assets" / "indexes" / "legacy.json", index);
    LaunchContext ctx;
    ctx.store_root = dir.path();
    auto checked = check_launch_assets(ctx);
    ASSERT_FALSE(checked) << index;
    EXPECT_EQ(checked.error(), message) << index;
  }
}

}  // namespace
}  // namespace quendari::launch
