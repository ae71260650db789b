/*
 * Checks which paths count as secret, which ones a plan may not write, and what the data folder's
 * listing shows. The two path checks run over tables of bare strings, with no such files created.
 * The listing is built from a real temporary folder, first with few entries, then with more than
 * the limit, and last for a folder that does not exist.
 */
#include "assistant/data_folder_view.hpp"

#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::assistant {
namespace {

namespace fs = std::filesystem;

TEST(DataFolderView, SensitivePaths) {
  struct Case {
    const char* path;
    bool sensitive;
  };
  // A near miss does not count: ".en" and "channel-token.txt" are not sensitive. Upper case in a
  // file name does not hide it, as Server.PEM and CREDENTIALS.JSON show.
  const std::vector<Case> cases = {
      {"config/.env.local", true},      {"mods/x/.git/config", true},   {"keys/Server.PEM", true},
      {"launcher/provider.json", true}, {"channel-token", true},        {"a/channel-token", true},
      {".env", true},                   {"node_modules/x.js", true},    {"x/.ssh/id", true},
      {"backup/CREDENTIALS.JSON", true}, {"tls/site.p12", true},        {".tolvaren-backups/a", true},
      {"A/.Git/config", false},          {"notes\\.env", false},        {".en", false},
      {"mods/fabric.jar", false},       {"logs/latest.log", false},     {"state.json", false},
      {"channel-token.txt", false},     {"targets/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sensitive_path(c.path), c.sensitive) << c.path;
}

TEST(DataFolderView, ProtectedWriteTargets) {
  for (const char* path : {"state.json", "state-before-0.3.json", "state-1.json", "file-backups/x",
                           "file-backups/a/b.txt", "keys/a.pem", "channel-token", "x/.git/HEAD"})
    EXPECT_TRUE(is_protected_write_target(path)) << path;
  // The state file is protected at the top level only, so notes/state.json may be written;
  // mystate.json and file-backups2 merely contain a protected name.
  for (const char* path : {"notes/state.json", "instance-options/i.json", "state.txt", "mystate.json", "file-backups2/x",
                           "notes.txt"})
    EXPECT_FALSE(is_protected_write_target(path)) << path;
}

TEST(DataFolderView, TheListingLeavesOutSecretsLinksAndTheOverflow) {
  fakes::TempDir dir;
  const fs::path data = dir / "app.tolvaren.launcher";
  fs::create_directories(data / ".git");
  fs::create_directories(data / "instances");
  fakes::write_file(data / "provider.json", "{}");
  fakes::write_file(data / "channel-token", "t");
  // The link points at a folder that exists, so it is left out for being a link and not for being
  // dangling.
  fs::create_symlink(dir.path(), data / "outside");
  for (int i = 0; i < 10; ++i) fakes::write_file(data / ("f" + std::to_string(i) + ".txt"), "x");

  auto small = list_files(data);
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ((*small)["folder"], "app.tolvaren.launcher");
  std::set<std::string> names;
  for (const auto& entry : (*small)["entries"]) {
    names.insert(entry["name"].get<std::string>());
    EXPECT_EQ(entry["directory"], entry["name"] == "instances") << entry.dump();
  }
  // Ten text files and the instances folder; the other four entries are hidden.
  EXPECT_EQ(names.size(), 11u);
  EXPECT_TRUE(names.contains("instances"));
  for (const char* hidden : {".git", "provider.json", "channel-token", "outside"}) EXPECT_FALSE(names.contains(hidden));
  EXPECT_EQ(small->dump().find("\"entries\""), 1u);  // entries first, then folder

  // Brings the folder to 255 first-level entries, 250 text files and the five made above, so the
  // limit of 200 cuts in.
  for (int i = 10; i < 250; ++i) fakes::write_file(data / ("f" + std::to_string(i) + ".txt"), "x");
  auto large = list_files(data);
  ASSERT_TRUE(large);
  // 200 entries are examined, the hidden ones among them included.
  EXPECT_LE((*large)["entries"].size(), 200u);
  // If all four hidden entries fall among the 200 examined, 196 remain. How many do depends on the
  // system's order, hence a range.
  EXPECT_GE((*large)["entries"].size(), 196u);

  auto missing = list_files(dir / "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "应用数据目录不可访问");
}

}  // namespace
}  // namespace quendari::assistant
