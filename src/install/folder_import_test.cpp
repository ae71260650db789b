/*
 * Runs the scan and the import on a real temporary folder that holds a plain version and a Fabric
 * version built on it. The scan tests check which names are offered and how bad folders are
 * refused. The import tests compare the returned instance with what was saved, and check that
 * refusals add nothing to the list.
 */
#include "install/folder_import.hpp"

#include <gtest/gtest.h>

#include "install/instance_test_support.hpp"
#include "install/version_store_test_support.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::InstanceData;
using testing::write_record;
using testing::write_text;
using Names = std::vector<std::string>;

// The Fabric record inherits from 1.20.1 and names the loader library, which is what loader
// detection reads.
class FolderImport : public ::testing::Test {
 protected:
  FolderImport() {
    fs::create_directories(game / "versions");
    write_record(game, "1.20.1", {{"id", "1.20.1"}});
    write_record(game, "fabric-loader-1.20.1",
                 {{"id", "fabric-loader-1.20.1"},
                  {"inheritsFrom", "1.20.1"},
                  {"libraries", json::array({{{"name", "net.fabricmc:fabric-loader:0.16.9"}}})}});
  }
  // data must be declared before game, because game is built from its directory.
  InstanceData data;
  fs::path game = data.dir / "my game";
};

TEST_F(FolderImport, ScanOffersValidVersionsSorted) {
  // Not offered: an empty folder, a name refused as a version id, a folder
  // with two candidate records.
  fs::create_directories(game / "versions" / "empty");
  // The record exists and matches its folder name, so the name alone is the reason for refusal.
  write_text(game / "versions" / "a|b" / "a|b.json", "{}");
  write_text(game / "versions" / "twins" / "one.json", "{}");
  write_text(game / "versions" / "twins" / "two.json", "{}");
  write_record(game, "0.9 beta", {{"id", "0.9 beta"}});
  // The trailing slash must not appear in the reported path.
  auto scan = scan_import((game.string() + "/"));
  ASSERT_TRUE(scan.has_value()) << scan.error();
  EXPECT_EQ(scan->path, fs::canonical(game).string());
  // In byte order "0" comes before "1" and digits come before letters; the space in "0.9 beta" is
  // allowed.
  EXPECT_EQ(scan->versions, (Names{"0.9 beta", "1.20.1", "fabric-loader-1.20.1"}));
  EXPECT_EQ(import_scan_to_value(*scan).dump(),
            json({{"path", scan->path}, {"versions", scan->versions}}).dump());
}

TEST_F(FolderImport, ScanRefusals) {
  EXPECT_EQ(scan_import((data.dir / "missing").string()), fail("无法读取文件夹，请检查权限。"));
  fs::create_directories(data.dir / "plain");
  EXPECT_EQ(scan_import((data.dir / "plain").string()), fail("请选择含 versions 文件夹的 .minecraft 目录。"));
  // An empty versions folder is a valid choice with nothing to offer, unlike a folder without one.
  fs::create_directories(data.dir / "bare" / "versions");
  EXPECT_EQ(scan_import((data.dir / "bare").string())->versions, Names{});
}

TEST_F(FolderImport, ImportDetectsTheLoaderAndKeepsTheName) {
  (*data.state->config.lock())->settings.memory_mb = 4096;
  // The spaces around the name must survive, since the import does not trim it.
  auto instance = register_imported_instance(*data.state, game.string(), "fabric-loader-1.20.1", " 我的 ");
  ASSERT_TRUE(instance.has_value()) << instance.error();
  EXPECT_EQ(instance->name, " 我的 ");
  EXPECT_EQ(instance->loader, "Fabric");
  EXPECT_EQ(instance->game_dir, fs::canonical(game).string());
  EXPECT_FALSE(instance->managed);
  // The value comes from the setting changed above.
  EXPECT_EQ(instance->memory_mb, 4096u);
  EXPECT_FALSE(instance->last_played.has_value());
  EXPECT_FALSE(instance->auto_tolvaren_game);
  // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(instance->id.size(), 36u);
  EXPECT_EQ(data.saved(), std::vector<state::Instance>{*instance});
  // The plain version of the same folder is another instance.
  auto plain = register_imported_instance(*data.state, game.string(), "1.20.1", "原版");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->loader, "原版");
  // Nothing was written in the chosen folder.
  EXPECT_EQ(testing::entry_names(game), Names{"versions"});
}

TEST_F(FolderImport, ImportRefusals) {
  ASSERT_TRUE(register_imported_instance(*data.state, game.string(), "1.20.1", "a").has_value());
  // The added slash spells the same folder differently, and the duplicate check must still see it.
  EXPECT_EQ(register_imported_instance(*data.state, game.string() + "/", "1.20.1", "b"),
            fail("这个版本已在实例列表中。"));
  EXPECT_EQ(register_imported_instance(*data.state, game.string(), "1.20.1", ""), fail("名称须为 1–60 个字符。"));
  EXPECT_FALSE(register_imported_instance(*data.state, (data.dir / "gone").string(), "1.20.1", "c").has_value());
  // The parent 1.19 is not in this folder, so resolving fails, and the message has to name the
  // parent.
  write_record(game, "orphan", {{"id", "orphan"}, {"inheritsFrom", "1.19"}});
  auto orphan = register_imported_instance(*data.state, game.string(), "orphan", "d");
  ASSERT_FALSE(orphan.has_value());
  EXPECT_NE(orphan.error().find("1.19"), std::string::npos) << orphan.error();
  // Of all the attempts above, just the first one was saved.
  EXPECT_EQ(data.listed().size(), 1u);
}

}  // namespace
}  // namespace quendari::install
