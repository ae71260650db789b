/*
 * Runs the installer on a real folder tree in a temporary directory and then reads the result from
 * disk. Setup writes an old install, and the tests pass in archives built by the fakes. Many
 * checks also look at the siblings of the root, because the installer puts its staging and
 * set-aside trees there. System refusals are injected; they live in process-wide state, so
 * teardown clears them for the next test.
 */
#include "platform/updater/package_install.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/update_package.hpp"

namespace quendari::platform::updater {
namespace {

namespace fs = std::filesystem;
using fakes::PackageEntry;
using Kind = PackageEntry::Kind;

class PackageInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes::write_file(root / "quendari", "old launcher");
    fakes::write_file(root / kInstallMarker, "");
    // The new packages do not carry this file, so its absence later shows that the tree was
    // replaced and not merged.
    fakes::write_file(root / "old-only.txt", "old");
  }
  // Also runs after a fatal assertion; a fault left behind would break the tests that follow.
  void TearDown() override { inject_install_fault(InstallStep::none, 0); }
  InstallerResult<> install(const std::string& package) {
    return install_package(package, root, [](const fs::path& p) { fs::remove_all(p); });
  }
  // Everything beside the root in its parent folder.
  std::vector<std::string> beside_root() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(parent.path()))
      if (e.path() != root) names.push_back(e.path().filename().string());
    return names;
  }
  void expect_untouched() {
    EXPECT_EQ(fakes::read_file(root / "quendari"), "old launcher");
    EXPECT_TRUE(fs::exists(root / "old-only.txt"));
    EXPECT_TRUE(beside_root().empty());
  }
  // Declared before root, which is built from it. Setup puts the root alone in here, so a sibling
  // found later was left by the installer.
  fakes::TempDir parent;
  fs::path root = parent / "quendari-app";
};

TEST_F(PackageInstallTest, SwapsTheTreeIn) {
  auto done = install(fakes::make_update_package(fakes::launcher_tree("#!/bin/sh\necho new\n")));
  ASSERT_TRUE(done) << done.error().detail;
  EXPECT_EQ(fakes::read_file(root / "quendari"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(fakes::read_file(root / "lib/data.txt"), "data");
  EXPECT_FALSE(fs::exists(root / "old-only.txt"));
  struct stat st {};
  ASSERT_EQ(::stat((root / "quendari").c_str(), &st), 0);
  // The mask keeps the setuid, setgid and sticky bits in the comparison, so the mode must match
  // exactly.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((root / "lib/data.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_TRUE(beside_root().empty());
}

TEST_F(PackageInstallTest, RefusedArchivesLeaveTheRootUntouched) {
  // The extra entries follow a complete tree, so launcher and marker are present and the extra
  // entry is what gets refused.
  auto tree = [](std::vector<PackageEntry> extra) {
    auto entries = fakes::launcher_tree();
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  std::vector<PackageEntry> many = fakes::launcher_tree();
  // These alone pass the limit of 10,000, however many entries the tree itself has.
  for (int i = 0; i < 10001; ++i) many.push_back({"f/" + std::to_string(i), "", 0644});
  struct Case {
    const char* name;
    std::string package;
  } cases[] = {
      {"symbolic link", fakes::make_update_package(tree({{"link", "", 0777, Kind::symlink, "/etc/passwd"}}))},
      {"hard link", fakes::make_update_package(tree({{"hard", "", 0644, Kind::hardlink, "quendari"}}))},
      {"parent", fakes::make_update_package(tree({{"../x", "x", 0644}}))},
      {"absolute", fakes::make_update_package(tree({{"/tmp/x", "x", 0644}}))},
      {"fifo", fakes::make_update_package(tree({{"pipe", "", 0644, Kind::fifo}}))},
      {"10,001 entries", fakes::make_update_package(many)},
      {"no marker", fakes::make_update_package({{"quendari", "x", 0755}})},
      {"no launcher", fakes::make_update_package({{".quendari-install", "", 0644}})},
      {"launcher not executable", fakes::make_update_package({{"quendari", "x", 0644}, {".quendari-install", ""}})},
      {"not gzip", fakes::make_update_package(fakes::launcher_tree(), false)},
      {"not an archive", "just bytes"},
  };
  for (const auto& c : cases) {
    auto done = install(c.package);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().kind, InstallerErrorKind::format) << c.name << ": " << done.error().detail;
    // One root serves all the cases, so this also shows that the next case starts from an intact
    // tree.
    expect_untouched();
  }
}

TEST_F(PackageInstallTest, ARootWithoutMarkerIsNeverReplaced) {
  // The package is good and the marker alone is gone, so the kind is other and not format, which
  // stands for a bad package.
  fs::remove(root / kInstallMarker);
  auto done = install(fakes::make_update_package(fakes::launcher_tree()));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, InstallerErrorKind::other);
  EXPECT_EQ(done.error().detail, "安装目录缺少 .quendari-install，当前副本不是安装版。");
  EXPECT_EQ(fakes::read_file(root / "quendari"), "old launcher");
}

TEST_F(PackageInstallTest, APermissionRefusalIsItsOwnKind) {
  // The fault comes before the staging folder is made, so there is nothing beside the root to
  // clean up.
  inject_install_fault(InstallStep::staging, EACCES);
  auto done = install(fakes::make_update_package(fakes::launcher_tree()));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, InstallerErrorKind::permission);
  expect_untouched();
}

TEST_F(PackageInstallTest, WithoutExchangeTheOldTreeGoesAside) {
  // EINVAL is one of the errors that lead to the two renames; EACCES would end the install there.
  inject_install_fault(InstallStep::exchange, EINVAL);
  ASSERT_TRUE(install(fakes::make_update_package(fakes::launcher_tree("#!/bin/sh\n"))));
  EXPECT_EQ(fakes::read_file(root / "quendari"), "#!/bin/sh\n");
  // The old tree went aside under a new name, so an empty list shows that it was removed as well.
  EXPECT_TRUE(beside_root().empty());
}

TEST_F(PackageInstallTest, AFailedRenameBringsTheOldTreeBack) {
  inject_install_fault(InstallStep::exchange, EINVAL);
  // The old tree has already gone aside when this rename fails; without a fault on restore it
  // comes back, and the staging tree is removed.
  inject_install_fault(InstallStep::rename_in, EIO);
  auto failed = install(fakes::make_update_package(fakes::launcher_tree()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, InstallerErrorKind::other);
  expect_untouched();
}

TEST_F(PackageInstallTest, WhenTheOldTreeCannotComeBackItsPathIsNamed) {
  inject_install_fault(InstallStep::exchange, EINVAL);
  inject_install_fault(InstallStep::rename_in, EIO);
  // With restore failing too, the old tree stays under its set-aside name and the root is missing,
  // so the error has to say where the old tree is.
  inject_install_fault(InstallStep::restore, EIO);
  auto failed = install(fakes::make_update_package(fakes::launcher_tree()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, InstallerErrorKind::kept_old);
  // The name is a dot, the root's own name, ".previous-" and an id that differs from run to run.
  EXPECT_TRUE(failed.error().kept_at.filename().string().starts_with(".quendari-app.previous-"));
  EXPECT_EQ(fakes::read_file(failed.error().kept_at / "quendari"), "old launcher");
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace quendari::platform::updater
