/*
 * Checks which pack files the inventory lists, when a cached identity still applies, and what the
 * commands and the kind helpers answer. The fixture works on a real instance folder: a test writes
 * files, may store cache records made by known() from their current stamps, then scans and
 * compares names or project ids. Since the records depend on the stamps, the files have to exist
 * before known() is called, and a later change to a file is what invalidates its record.
 */
#include "content/catalog_inventory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/catalog_kinds.hpp"
#include "content/content_test_support.hpp"
#include "content/file_stamp.hpp"
#include "content/instance_caches.hpp"
#include "platform/headless_app.hpp"

namespace quendari::content {
namespace {

using testing::ContentInstance;
using testing::write_file;
namespace fs = std::filesystem;

// The test framework builds a new fixture for each test, so every test starts with its own
// instance.
class CatalogInventory : public ::testing::Test {
 protected:
  fs::path packs() const { return inst.game_dir() / "resourcepacks"; }

  std::vector<std::string> files(const std::string& kind = "resources") {
    auto list = scan_content_folder(*inst.state, "inst", kind);
    EXPECT_TRUE(list) << list.error();
    std::vector<std::string> names;
    if (list)
      for (const auto& m : *list) names.push_back(m.file);
    return names;
  }

  // Makes the record a scan would accept for the file as it is now. It uses lstat because the scan
  // does not follow links either, so both stamps come from the same metadata. The hash is filler
  // of the right length.
  LocalMod known(const std::string& name, const std::string& project) {
    struct stat own {};
    ::lstat((packs() / name).c_str(), &own);
    LocalMod m;
    m.file = name;
    m.stamp = file_stamp(own);
    m.sha1 = std::string(40, 'a');
    m.project_id = project;
    return m;
  }

  // The result is nullopt both when the file is not listed and when it is listed without an
  // identity.
  std::optional<std::string> project_of(const std::string& name) {
    auto list = scan_content_folder(*inst.state, "inst", "resources");
    for (const auto& m : *list)
      if (m.file == name) return m.project_id;
    return std::nullopt;
  }

  ContentInstance inst;
};

TEST_F(CatalogInventory, AMissingFolderIsEmpty) { EXPECT_TRUE(files().empty()); }

TEST_F(CatalogInventory, ListsRegularZipFilesOnly) {
  write_file(packs() / "A.ZIP", "zip");
  write_file(packs() / "x.zip.disabled", "zip");
  write_file(packs() / "notes.txt", "x");
  // The directory, the link and the FIFO all carry a matching name, so nothing but their file type
  // can keep them out. Opening the FIFO for reading would block, which the scan avoids by looking
  // at metadata alone.
  fs::create_directories(packs() / "y.zip");
  fs::create_symlink(packs() / "A.ZIP", packs() / "link.zip");
  ASSERT_EQ(::mkfifo((packs() / "fifo.zip").c_str(), 0600), 0);
  EXPECT_EQ(files(), std::vector<std::string>{"A.ZIP"});
  auto list = *scan_content_folder(*inst.state, "inst", "resources");
  EXPECT_TRUE(list[0].enabled);
  EXPECT_TRUE(list[0].ids.empty());
  EXPECT_EQ(list[0].sha1, "");
  EXPECT_EQ(list[0].project_id, std::nullopt);
}

TEST_F(CatalogInventory, PacksUpTo512MiB) {
  fs::create_directories(packs());
  for (auto [name, size] : {std::pair{"edge.zip", kPackMaxBytes}, std::pair{"over.zip", kPackMaxBytes + 1}}) {
    int fd = ::open((packs() / name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Sets the size without writing half a gigabyte of data, which is enough because the scan
    // looks at the size and not at the content.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  EXPECT_EQ(files(), std::vector<std::string>{"edge.zip"});
}

TEST_F(CatalogInventory, CachedIdentityNeedsTheSameNameAndStamp) {
  write_file(packs() / "a.zip", "one");
  write_file(packs() / "b.zip", "two");
  write_file(packs() / "c.zip", "three");
  // Two rows for a.zip: the first one counts.
  ASSERT_TRUE(write_catalog_cache(inst.state->data_dir, "inst-resources",
                                  {known("a.zip", "PA"), known("a.zip", "PA2"), known("b.zip", "PB"), known("c.zip", "PC")}));
  EXPECT_EQ(project_of("a.zip"), "PA");
  EXPECT_EQ(project_of("b.zip"), "PB");

  // The rename keeps the content but breaks the match by name. Below, b.zip keeps its name and
  // gets another modification time, which breaks the match by stamp. The untouched c.zip shows
  // that the cache itself is still in use.
  fs::rename(packs() / "a.zip", packs() / "a2.zip");
  timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (packs() / "b.zip").c_str(), times, 0), 0);
  EXPECT_EQ(project_of("a2.zip"), std::nullopt);
  EXPECT_EQ(project_of("b.zip"), std::nullopt);
  EXPECT_EQ(project_of("c.zip"), "PC");
  // The mod inventory of the same instance uses another key.
  EXPECT_TRUE(load_inventory_cache(inst.state->data_dir, "inst").empty());
}

// The cache text is padded with spaces, which JSON allows after a value, so the size is the one
// thing that differs. At 2097152 bytes the file is ignored and the identity is lost; at 2097151 it
// is read and PC comes back.
TEST_F(CatalogInventory, ACacheOf2MiBIsIgnored) {
  write_file(packs() / "c.zip", "three");
  std::string text;
  write_local_mod_list_json({known("c.zip", "PC")}, text);
  write_file(inventory_cache_path(inst.state->data_dir, "inst-resources"), text + std::string(2097152 - text.size(), ' '));
  EXPECT_EQ(project_of("c.zip"), std::nullopt);
  write_file(inventory_cache_path(inst.state->data_dir, "inst-resources"), text + std::string(2097151 - text.size(), ' '));
  EXPECT_EQ(project_of("c.zip"), "PC");
}

// The limit applies in the order the directory delivers its entries, which is not sorted. The
// expected list is therefore read with readdir from the same folder and cut to 2000, leaving out
// "." and "..", which do not use up the limit.
TEST_F(CatalogInventory, OnlyTheFirst2000EntriesAreExamined) {
  fs::create_directories(packs());
  for (int i = 0; i < 2500; ++i) write_file(packs() / ("p" + std::to_string(i) + ".zip"), "");
  std::vector<std::string> listed;
  DIR* dir = ::opendir(packs().c_str());
  while (const dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") listed.push_back(name);
  }
  ::closedir(dir);
  listed.resize(2000);
  EXPECT_EQ(files(), listed);
}

TEST_F(CatalogInventory, Commands) {
  platform::HeadlessApp app;
  state::AppContext ctx{app, inst.state};
  inst.jar("m.jar", {{"fabric.mod.json", R"({"id":"m"})"}});
  write_file(inst.game_dir() / "shaderpacks" / "s.zip", "s");
  auto mods = mod_catalog_inventory_command(ctx, {{"id", "inst"}});
  ASSERT_TRUE(mods) << mods.error();
  ASSERT_EQ(mods->size(), 1u);
  EXPECT_EQ((*mods)[0]["ids"], nlohmann::ordered_json({"m"}));
  // The dump opens with "[", so finding the first record at position 1 proves that "file" is its
  // first key.
  EXPECT_EQ(mods->dump().find("{\"file\""), 1u);  // records keep their field order
  auto as_kind = content_catalog_inventory_command(ctx, {{"id", "inst"}, {"kind", "mods"}});
  ASSERT_TRUE(as_kind);
  // The general command with kind "mods" has to give the same list as the command for mods alone.
  EXPECT_EQ(*as_kind, *mods);
  auto shaders = content_catalog_inventory_command(ctx, {{"id", "inst"}, {"kind", "shaders"}});
  ASSERT_TRUE(shaders);
  EXPECT_EQ((*shaders)[0]["file"], "s.zip");
  EXPECT_EQ(content_catalog_inventory_command(ctx, {{"id", "inst"}, {"kind", "mod"}}).error(),
            "请选择模组、光影包或材质包。");
  EXPECT_EQ(content_catalog_inventory_command(ctx, {{"id", "nope"}, {"kind", "resources"}}).error(),
            "找不到这个实例，请刷新列表。");
  // A number is refused with a message that names the argument and the command; it is not
  // converted to text.
  EXPECT_EQ(mod_catalog_inventory_command(ctx, {{"id", 3}}).error(),
            "invalid args `id` for command `mod_catalog_inventory`: invalid type: integer `3`, expected a string");
}

TEST(CatalogKinds, KindsAndTargetLoaders) {
  EXPECT_EQ(*catalog_content_kind("mods"), "mod");
  EXPECT_EQ(*catalog_content_kind("shaders"), "shader");
  EXPECT_EQ(*catalog_content_kind("resources"), "resourcepack");
  // Kinds are matched with exact letter case.
  EXPECT_EQ(catalog_content_kind("Mods").error(), "请选择模组、光影包或材质包。");
  EXPECT_EQ(catalog_cache_key("inst", "mods"), "inst");
  EXPECT_EQ(catalog_cache_key("inst", "shaders"), "inst-shaders");

  struct Case {
    std::string loader;
    std::string kind;
    std::vector<std::string> loaders;
  };
  // Quilt also takes Fabric mods, with its own loader listed first. Vanilla with mods and Fabric
  // without a shader loader give an empty list rather than an error, so callers have to deal with
  // having no loader.
  for (const auto& c : std::vector<Case>{{"Quilt", "mods", {"quilt", "fabric"}},
                                         {"Vanilla", "mods", {}},
                                         {"Vanilla", "resources", {"minecraft"}},
                                         {"Fabric", "shaders", {}}}) {
    SCOPED_TRACE(c.loader + " " + c.kind);
    ContentInstance inst(testing::fabric_libraries(), c.loader);
    auto context = content_target_loaders(*inst.state, "inst", c.kind);
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->loaders, c.loaders);
    EXPECT_EQ(context->game_version, "1.20.1");
  }
  ContentInstance inst;
  EXPECT_EQ(content_target_loaders(*inst.state, "inst", "skins").error(), "未知的下载类型");
  // Both arguments are wrong here, and the answer shows that the instance is looked up before the
  // kind is judged.
  EXPECT_EQ(content_target_loaders(*inst.state, "nope", "skins").error(), "找不到这个实例，请刷新列表。");
  EXPECT_EQ(scan_content_folder(*inst.state, "inst", "screenshots").error(), "未知内容类型");
}

}  // namespace
}  // namespace quendari::content
