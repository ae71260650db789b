/*
 * Runs the custom skin commands against a temporary data directory and compares the files they
 * leave behind. Tests write the image and profile directly to set up a state, including ones the
 * commands would not produce, then call a command through run(). Importing also needs the skin
 * agent, so serve_agent() decides whether an import can succeed, and agent_requests() shows
 * whether it got that far.
 */
#include "accounts/custom_skin.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "accounts/skin_commands.hpp"
#include "accounts/skin_png_check.hpp"
#include "accounts/skin_test_images.hpp"
#include "accounts/skin_test_support.hpp"
#include "core/base64.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;
using testing::read_text;
using testing::write_text;

class CustomSkin : public ::testing::Test, public testing::SkinFixture {
 protected:
  // The commands share one signature, so the type of skin_profile serves for them all.
  Result<nlohmann::ordered_json> run(decltype(&skin_profile) command, const json& args = json::object()) {
    auto context = ctx();
    return command(context, args);
  }
  std::filesystem::path image() const { return data("skins/player.png"); }
  std::filesystem::path profile() const { return data("skins/profile.json"); }
};

TEST_F(CustomSkin, ProfileWithoutFilesAndAsStored) {
  auto empty = run(skin_profile);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->dump(), R"({"image":null,"model":"default","source":""})");

  // The stored model is passed on unchecked; the image as it is on disk.
  write_text(profile(), R"({"model":"wide","source":"手绘"})");
  write_text(image(), "not even a png");
  auto stored = run(skin_profile);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["model"], "wide");
  EXPECT_EQ((*stored)["source"], "手绘");
  EXPECT_EQ((*stored)["image"], "data:image/png;base64," + base64_encode("not even a png"));

  write_text(profile(), "[1,2]");
  // One byte over the limit is enough for the image to be reported as null.
  std::filesystem::resize_file(image(), kMaxSkinBytes + 1);
  auto odd = run(skin_profile);
  EXPECT_EQ(odd->dump(), R"({"image":null,"model":"default","source":""})");
}

TEST_F(CustomSkin, ModelChoice) {
  auto refused = run(skin_model, {{"model", "Slim"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "请选择经典或纤细模型");
  EXPECT_FALSE(std::filesystem::exists(profile()));

  // nlohmann::json writes its keys in sorted order. The keys here are already sorted, so the texts
  // differ in the model alone.
  write_text(profile(), R"({"model":"default","source":"s","zz_unknown":[1]})");
  ASSERT_TRUE(run(skin_model, {{"model", "slim"}}));
  EXPECT_EQ(read_text(profile()), R"({"model":"slim","source":"s","zz_unknown":[1]})");

  // Content that cannot hold a model gives way to a fresh object.
  for (const char* content : {"[1,2]", "42", R"("text")", "null", "{broken"}) {
    write_text(profile(), content);
    ASSERT_TRUE(run(skin_model, {{"model", "slim"}})) << content;
    EXPECT_EQ(read_text(profile()), R"({"model":"slim"})") << content;
  }
}

TEST_F(CustomSkin, ImportResetAndExport) {
  serve_agent();
  // The comment chunk makes the source differ from a bare image, and the stored file is compared
  // with the checker's output instead of the source.
  const std::string source = testing::make_png({.texts = {{"Comment", "kept out"}}});
  write_text(data("in/skin.png"), source);
  write_text(profile(), R"({"model":"slim","source":"old"})");
  auto imported = run(skin_import, {{"path", data("in/skin.png").string()}});
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(read_text(image()), *check_skin_png(source));
  EXPECT_EQ(read_text(profile()), R"({"model":"default","source":"已上传到本机皮肤库"})");
  EXPECT_TRUE(std::filesystem::exists(data("agents/authlib-injector.jar")));

  // The test does not create out/deep, so the export has to make the missing directories itself.
  ASSERT_TRUE(run(skin_export, {{"path", data("out/deep/copy.png").string()}}));
  EXPECT_EQ(read_text(data("out/deep/copy.png")), read_text(image()));

  ASSERT_TRUE(run(skin_reset));
  EXPECT_FALSE(std::filesystem::exists(image()));
  // A reset removes the image only.
  EXPECT_TRUE(std::filesystem::exists(profile()));
  ASSERT_TRUE(run(skin_reset));  // nothing to remove is fine
  auto exported = run(skin_export, {{"path", data("out/again.png").string()}});
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), "还没有自定义皮肤");
}

TEST_F(CustomSkin, ImportRefusesWhatIsNoSmallFile) {
  write_text(data("in/real.png"), testing::skin_png());
  std::filesystem::create_symlink(data("in/real.png"), data("in/link.png"));
  std::filesystem::create_directories(data("in/folder.png"));
  // A FIFO without a writer would block an ordinary open for reading, so a careless reader would
  // hang here instead of failing.
  ASSERT_EQ(::mkfifo(data("in/fifo.png").c_str(), 0600), 0);
  write_text(data("in/big.png"), std::string(kMaxSkinBytes + 1, 'x'));
  for (const char* name : {"link.png", "folder.png", "fifo.png", "big.png"}) {
    auto refused = run(skin_import, {{"path", data(std::string("in/") + name).string()}});
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "请选择不超过 1 MB 的 PNG 文件") << name;
  }
  // This is a small regular file, so reading it succeeds and the refusal has to come from the PNG
  // check.
  write_text(data("in/photo.jpg"), "\xFF\xD8\xFF\xE0 jpeg");
  auto jpeg = run(skin_import, {{"path", data("in/photo.jpg").string()}});
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error(), "请选择有效的 PNG 皮肤");
  EXPECT_FALSE(std::filesystem::exists(image()));
  // None of the refused files caused a download, which holds only while the image is checked
  // before the agent is fetched.
  EXPECT_EQ(agent_requests(), 0u);
}

TEST_F(CustomSkin, NoAgentNoSkin) {
  // The agent's host answers nothing useful: the previous skin stays.
  write_text(image(), "previous");
  write_text(data("in/skin.png"), testing::skin_png());
  // The image itself is valid and serve_agent() was not called, so the failure can only come from
  // the agent step, ahead of any write.
  auto refused = run(skin_import, {{"path", data("in/skin.png").string()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "获取皮肤：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）");
  EXPECT_EQ(read_text(image()), "previous");
}

}  // namespace
}  // namespace quendari::accounts
