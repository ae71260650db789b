// schematic_thumbnail through the dispatcher, on game folders made here.
#include <gtest/gtest.h>

#include <thread>

#include "schematics/schematic_commands.hpp"
#include "schematics/schematics_test_support.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/schematic_documents.hpp"

namespace quendari::schematics {
namespace {

using nlohmann::json;
using testing::MachineMemory;
using testing::SchematicInstance;

// Calls the command by name for the "inst" instance that the base fixture registers.
struct Thumbnail : SchematicInstance {
  Result<nlohmann::ordered_json> thumbnail(const std::string& name) {
    return call("schematic_thumbnail", json{{"id", "inst"}, {"name", name}});
  }
};

// 65 × 64 × 64: past the light profile's volume, one stone block.
std::string oversized() {
  // 266,240 blocks against a limit of 262,144; 64 on every side would land exactly on the limit.
  fakes::SpongeDocument d{.dims = {65, 64, 64}, .values = std::vector<std::uint32_t>(65 * 64 * 64, 0)};
  d.palette = {{"minecraft:air", 0}, {"minecraft:stone", 1}};
  d.values[0] = 1;
  return fakes::gzip_bytes(fakes::sponge_bytes(d));
}

// The default Sponge document is a single block, which is why the dimensions are 1, 1, 1 and the
// count is 1.
TEST(SchematicThumbnailCommand, AnswersTheParsedFileInKeyOrder) {
  // Fixes the memory profile, so the face limit does not depend on the computer running the test.
  MachineMemory light(4'096, 2'048);
  Thumbnail f;
  f.put("a.schem", fakes::gzip_bytes(fakes::sponge_bytes({})));
  auto answer = f.thumbnail("a.schem");
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> keys;
  for (const auto& item : answer->items()) keys.push_back(item.key());
  // Order matters in this comparison, so moving an assignment in the command breaks it.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "signature", "format", "dimensions", "blocks", "thumbnail_data_url",
                                            "previewable", "reason"}));
  EXPECT_EQ((*answer)["name"], "a.schem");
  // Only the length is checked, so the test does not depend on the exact bytes the document
  // builder writes.
  EXPECT_EQ((*answer)["signature"].get<std::string>().size(), 64u);
  EXPECT_EQ((*answer)["format"], "Sponge v2");
  EXPECT_EQ((*answer)["dimensions"], json::array({1, 1, 1}));
  EXPECT_EQ((*answer)["blocks"], 1);
  EXPECT_TRUE((*answer)["thumbnail_data_url"].get<std::string>().starts_with("data:image/png;base64,"));
  EXPECT_EQ((*answer)["previewable"], true);
  EXPECT_TRUE((*answer)["reason"].is_null());
}

// Whole data URLs are compared, so a reader that gave another colour, size or position for the
// block would show up here.
TEST(SchematicThumbnailCommand, StoneLooksTheSameFromEveryFormat) {
  Thumbnail f;
  // This one is stored without gzip while the other two are compressed, so both ways of storing a
  // file are read.
  f.put("s.schem", fakes::sponge_bytes({}));
  f.put("m.schematic", fakes::gzip_bytes(fakes::mcedit_bytes({})));
  f.put("l.litematic", fakes::gzip_bytes(fakes::litematica_bytes({fakes::LitematicRegion{}})));
  std::vector<std::string> pictures;
  for (const char* name : {"s.schem", "m.schematic", "l.litematic"}) {
    auto answer = f.thumbnail(name);
    ASSERT_TRUE(answer) << name << ": " << answer.error();
    pictures.push_back((*answer)["thumbnail_data_url"]);
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_EQ(pictures[0], pictures[2]);
}

// The files are refused under the light limits on both machines; only the previewable flag may
// differ between the two rounds.
TEST(SchematicThumbnailCommand, LimitRefusalsAnswerSoftlyWithTheMachinesOutlook) {
  Thumbnail f;
  f.put("big.schem", oversized());
  fakes::SpongeDocument wide_palette{};
  // These 4,096 names come on top of the document's own palette, and the reader refuses only above
  // 4,096. Its message contains 超过, which makes the refusal a soft one.
  for (int i = 1; i <= 4'096; ++i) wide_palette.palette.emplace_back("minecraft:b" + std::to_string(i), i);
  f.put("palette.schem", fakes::sponge_bytes(wide_palette));
  // Two names share number 0, so the second is refused while the palette is being read.
  fakes::SpongeDocument duplicate{.palette = {{"minecraft:stone", 0}, {"minecraft:dirt", 0}}};
  f.put("dup.schem", fakes::sponge_bytes(duplicate));

  for (const auto& [total, available, previewable] : {std::tuple{4'096, 2'048, false}, std::tuple{32'768, 16'000, true}}) {
    // Lives for one round; its destructor clears the variable before the next machine sets it.
    MachineMemory machine(total, available);
    for (const char* name : {"big.schem", "palette.schem"}) {
      auto answer = f.thumbnail(name);
      ASSERT_TRUE(answer) << name << ": " << answer.error();
      // Comparing the dumped text checks key order as well as values.
      EXPECT_EQ(answer->dump(), nlohmann::ordered_json({{"name", name},
                                                        {"signature", ""},
                                                        {"format", "schem"},
                                                        {"dimensions", nullptr},
                                                        {"blocks", nullptr},
                                                        {"thumbnail_data_url", ""},
                                                        {"previewable", previewable},
                                                        {"reason", "超出缩略图轻量限制，可在详细查看中按需读取。"}})
                                    .dump());
    }
  }
  // The message has none of the limit words, so the command fails instead of answering softly.
  auto dup = f.thumbnail("dup.schem");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "调色板存在重复编号，无法预览。");
}

// The volume fits the light profile, so the file loads and gets its picture; only the later
// comparison with the machine's face limit turns previewable off.
TEST(SchematicThumbnailCommand, TooManyFacesForThisMachineStillShowsTheThumbnail) {
  MachineMemory light(4'096, 2'048);
  Thumbnail f;
  // A 64 × 16 × 64 checkerboard: 32,768 lone blocks, 196,608 faces, above the light 60,000.
  fakes::SpongeDocument d{.dims = {64, 16, 64}, .values = std::vector<std::uint32_t>(64 * 16 * 64, 0)};
  d.palette = {{"minecraft:air", 0}, {"minecraft:stone", 1}};
  for (std::size_t i = 0; i < d.values.size(); ++i) {
    // Undoes the x, then z, then y order: index 4,161 is x 1, z 1, y 1, because 4,161 = 4,096 + 64
    // + 1.
    const std::size_t x = i % 64, z = i / 64 % 64, y = i / 4'096;
    // Neighbours along an axis differ in parity, so no two stones touch and all six faces of each
    // stay visible.
    d.values[i] = (x + y + z) % 2;
  }
  f.put("checker.schem", fakes::sponge_bytes(d));
  auto answer = f.thumbnail("checker.schem");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["blocks"], 32'768);
  EXPECT_EQ((*answer)["previewable"], false);
  EXPECT_EQ((*answer)["reason"], "可见面超过本机当前 60000 个面上限，只提供缩略图。");
  EXPECT_FALSE((*answer)["thumbnail_data_url"].get<std::string>().empty());
}

TEST(SchematicThumbnailCommand, RefusesUnsafeAndMissingNames) {
  Thumbnail f;
  f.put("real.schem", fakes::sponge_bytes({}));
  // The target exists, so the refusal comes from the link itself and not from a dangling path.
  std::filesystem::create_symlink(f.folder() / "real.schem", f.folder() / "link.schem");
  struct Case {
    const char* name;
    const char* message;
  };
  // A link and a missing file share one message; a path and a reserved name each have their own.
  const Case cases[] = {
      {"../a.schem", "请选择 .schem、.schematic 或 .litematic 文件，文件名不能包含路径或特殊字符。"},
      {"CON.schem", "这个文件名是系统保留名称，请重命名后导入。"},
      {"link.schem", "找不到原理图或文件包含不安全的链接，请刷新列表。"},
      {"missing.schem", "找不到原理图或文件包含不安全的链接，请刷新列表。"},
  };
  for (const auto& c : cases) {
    auto answer = f.thumbnail(c.name);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.message) << c.name;
  }
  // The file name is valid here, so only the unknown instance can cause the failure.
  auto unknown = f.call("schematic_thumbnail", json{{"id", "nope"}, {"name", "real.schem"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "找不到这个实例，请刷新列表。");
}

// The oversized file gets the soft answer, which counts as a success, so both replies must hold a
// value whatever order they arrive in.
TEST(SchematicThumbnailCommand, TwoCallsAtOnceBothAnswer) {
  Thumbnail f;
  f.put("a.schem", oversized());
  f.put("b.schem", fakes::sponge_bytes({}));
  fakes::Answers answers;
  fakes::dispatch_command(f.ctx(), "schematic_thumbnail", json{{"id", "inst"}, {"name", "a.schem"}}, answers.reply());
  fakes::dispatch_command(f.ctx(), "schematic_thumbnail", json{{"id", "inst"}, {"name", "b.schem"}}, answers.reply());
  // Replies may come later than the dispatch calls return, so the list is read only after both are
  // in.
  ASSERT_TRUE(answers.wait_for(2));
  for (const auto& answer : answers.got) EXPECT_TRUE(answer) << answer.error();
}

// Each of the first three messages carries a different one of the three words, so dropping any
// word from the list fails a line here.
TEST(SchematicThumbnailCommand, LimitRefusalIsTheSubstringTest) {
  EXPECT_TRUE(is_limit_refusal("原理图体积超过 262144 格，不生成预览。文件仍可供游戏内模组使用。"));
  EXPECT_TRUE(is_limit_refusal("NBT 数组过大，已停止预览。"));
  EXPECT_TRUE(is_limit_refusal("NBT 结构占用过多内存，已停止预览。"));
  EXPECT_FALSE(is_limit_refusal("调色板存在重复编号，无法预览。"));
  EXPECT_FALSE(is_limit_refusal("原理图 NBT 数据不完整"));
}

}  // namespace
}  // namespace quendari::schematics
