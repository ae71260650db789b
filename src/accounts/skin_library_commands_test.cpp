/*
 * Runs the library commands the way a caller does, with JSON arguments against a temporary data
 * directory, and compares the answers, the error texts and the files left behind. The fixture
 * supplies two offline accounts and a Microsoft one, so that apply can be seen to accept the
 * former and refuse the latter. Most tests first put a skin in place with `import`, which itself
 * goes through skin_library_import. Tests that apply a skin must prepare the agent with
 * serve_agent or cache_agent beforehand.
 */
#include <gtest/gtest.h>

#include "accounts/skin_commands.hpp"
#include "accounts/skin_library.hpp"
#include "accounts/skin_png_check.hpp"
#include "accounts/skin_test_images.hpp"
#include "accounts/skin_test_support.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;
using testing::read_text;
using testing::skin_test_account;
using testing::write_text;

// The error prefix of read_skin_file followed by the system text for ENOENT.
constexpr const char* kReadRefused = "无法读取皮肤文件：No such file or directory (os error 2)";

class SkinLibraryCommands : public ::testing::Test, public testing::SkinFixture {
 protected:
  SkinLibraryCommands() {
    set_accounts({skin_test_account("off-1", "offline", "Alex"), skin_test_account("off-2", "offline", "Steve"),
                  skin_test_account("legacy-microsoft", "microsoft", "Ms")});
  }
  Result<nlohmann::ordered_json> run(decltype(&skin_library) command, const json& args = json::object()) {
    // Kept in a variable because the commands take the context by non-const reference.
    auto context = ctx();
    return command(context, args);
  }
  // Imports a generated skin from a file of that name; the new id.
  std::string import(const std::string& file_name) {
    write_text(data("in/" + file_name), testing::skin_png());
    auto view = run(skin_library_import, {{"path", data("in/" + file_name).string()}});
    EXPECT_TRUE(view) << view.error();
    // The empty string keeps a failed import from dereferencing a missing view; the EXPECT above
    // has already marked the test as failed.
    return view ? (*view)["added_id"].get<std::string>() : "";
  }
};

TEST_F(SkinLibraryCommands, FreshViewAndImport) {
  auto fresh = run(skin_library);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->dump(), R"({"assignments":{},"limit":100,"skins":[]})");
  EXPECT_TRUE(std::filesystem::exists(data("skins/library.json")));

  // Dropping ".png" leaves 50 letters and ".skin", 55 characters in all. The cut to 40 therefore
  // leaves only letters.
  const std::string stem(50, 'n');
  write_text(data("in/" + stem + ".skin.png"), testing::skin_png());
  auto view = run(skin_library_import, {{"path", data("in/" + stem + ".skin.png").string()}});
  ASSERT_TRUE(view) << view.error();
  const auto& skin = (*view)["skins"][0];
  EXPECT_EQ(skin["name"], std::string(40, 'n'));
  EXPECT_EQ(skin["source"], "从本机导入");
  EXPECT_EQ(skin["model"], "default");
  EXPECT_EQ((*view)["added_id"], skin["id"]);
  EXPECT_EQ(skin["image"], png_data_url(*check_skin_png(testing::skin_png())));
  // The view passes through nlohmann::json, which sorts its keys. That is why added_id comes first
  // although the command inserts it last.
  std::vector<std::string> keys;
  for (auto& [key, value] : view->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"added_id", "assignments", "limit", "skins"}));
  std::vector<std::string> skin_keys;
  for (auto& [key, value] : skin.items()) skin_keys.push_back(key);
  EXPECT_EQ(skin_keys, (std::vector<std::string>{"created_at", "id", "image", "model", "name", "source"}));
}

TEST_F(SkinLibraryCommands, HundredAndFirstImportIsRefused) {
  SkinLibrary library;
  // These records have no image files. The library still loads, since validation looks only at the
  // record, and 100 is the largest count it accepts.
  for (int i = 0; i < 100; ++i) library.skins.push_back({new_skin_id(), "s", "default", "", 1});
  ASSERT_TRUE(save_skin_library(dir.path(), library));
  write_text(data("in/one.png"), testing::skin_png());
  auto refused = run(skin_library_import, {{"path", data("in/one.png").string()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "最多保存 100 款皮肤，请先移除不再使用的皮肤。");
}

TEST_F(SkinLibraryCommands, UpdateKeepsTheNameOnRefusal) {
  const std::string id = import("mine.png");
  // The model is valid here, so the refusal comes from the name alone: three spaces are empty once
  // trimmed.
  auto refused = run(skin_library_update, {{"id", id}, {"name", "   "}, {"model", "slim"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "皮肤名称须为 1–40 个字，不能包含换行。");
  auto updated = run(skin_library_update, {{"id", id}, {"name", " 新名字 "}, {"model", "slim"}});
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ((*updated)["skins"][0]["name"], "新名字");
  EXPECT_EQ((*updated)["skins"][0]["model"], "slim");
  // 32 zeros have the right form but belong to no skin, which gives the "removed" text and not the
  // one for an invalid record.
  auto gone = run(skin_library_update, {{"id", std::string(32, '0')}, {"name", "x"}, {"model", "slim"}});
  EXPECT_EQ(gone.error(), "皮肤已移除，请重新选择。");
}

TEST_F(SkinLibraryCommands, ApplyOnlyToOfflineAccounts) {
  const std::string id = import("mine.png");
  auto microsoft = run(skin_library_apply, {{"id", id}, {"accountId", "legacy-microsoft"}});
  ASSERT_FALSE(microsoft);
  EXPECT_EQ(microsoft.error(), "此账号的皮肤由认证服务管理，请前往对应皮肤站修改。");
  auto unknown = run(skin_library_apply, {{"id", id}, {"accountId", "nobody"}});
  EXPECT_EQ(unknown.error(), "账号已移除，请重新选择。");
  // Both refusals happen before ensure_auth_agent, so nothing has been requested yet.
  EXPECT_EQ(agent_requests(), 0u);

  // Clearing an assignment that does not exist answers the view as it was.
  const auto before = run(skin_library);
  // A null id means "take the skin off".
  auto cleared = run(skin_library_apply, {{"id", nullptr}, {"accountId", "off-1"}});
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(*cleared, *before);

  serve_agent();
  auto applied = run(skin_library_apply, {{"id", id}, {"accountId", "off-1"}});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ((*applied)["assignments"], nlohmann::ordered_json({{"off-1", id}}));
  // The count was zero after the refusals, and clearing returns before the agent is needed, so
  // both requests belong to this apply.
  EXPECT_EQ(agent_requests(), 2u);
}

TEST_F(SkinLibraryCommands, RemovingASkinClearsEveryAssignment) {
  cache_agent();
  const std::string worn = import("worn.png");
  const std::string other = import("other.png");
  // Two accounts wear the same skin, so the removal has to clear more than one assignment. The
  // second skin shows that other entries survive.
  ASSERT_TRUE(run(skin_library_apply, {{"id", worn}, {"accountId", "off-1"}}));
  ASSERT_TRUE(run(skin_library_apply, {{"id", worn}, {"accountId", "off-2"}}));
  auto view = run(skin_library_remove, {{"id", worn}});
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ((*view)["assignments"], nlohmann::ordered_json::object());
  EXPECT_EQ((*view)["skins"].size(), 1u);
  EXPECT_EQ((*view)["skins"][0]["id"], other);
  EXPECT_FALSE(view->contains("notice"));
  EXPECT_FALSE(std::filesystem::exists(data("skins/library/" + worn + ".png")));
  // The id is still well formed, so the second removal gets as far as the search and fails there.
  // "ABC" below is stopped earlier, by the check of its form.
  EXPECT_EQ(run(skin_library_remove, {{"id", worn}}).error(), "皮肤已移除。");
  EXPECT_EQ(run(skin_library_remove, {{"id", "ABC"}}).error(), "皮肤记录无效，请重新打开皮肤管理。");
}

TEST_F(SkinLibraryCommands, AnImageDeletedByHand) {
  cache_agent();
  const std::string id = import("mine.png");
  // The record stays while its file disappears. Listing must still work, with a null image; apply
  // and export need the bytes and report the read error.
  std::filesystem::remove(data("skins/library/" + id + ".png"));
  auto view = run(skin_library);
  ASSERT_TRUE(view);
  EXPECT_TRUE((*view)["skins"][0]["image"].is_null());
  EXPECT_EQ(run(skin_library_apply, {{"id", id}, {"accountId", "off-1"}}).error(), kReadRefused);
  EXPECT_EQ(run(skin_library_export, {{"id", id}, {"path", data("out/x.png").string()}}).error(), kReadRefused);
  // The skin can still be removed: unlink fails with ENOENT, which is not worth a notice.
  auto removed = run(skin_library_remove, {{"id", id}});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(removed->contains("notice"));
}

TEST_F(SkinLibraryCommands, ExportWritesTheCheckedImage) {
  const std::string id = import("mine.png");
  // None of the folders under out/ exist beforehand, so the export has to create them.
  ASSERT_TRUE(run(skin_library_export, {{"id", id}, {"path", data("out/new/dir/x.png").string()}}));
  // Compared with the output of check_skin_png and not with the raw input, because the checked
  // bytes are what the import stores.
  EXPECT_EQ(read_text(data("out/new/dir/x.png")), *check_skin_png(testing::skin_png()));
  EXPECT_EQ(run(skin_library_export, {{"id", std::string(32, '1')}, {"path", data("out/y.png").string()}}).error(),
            "皮肤已移除，请重新选择。");
}

}  // namespace
}  // namespace quendari::accounts
