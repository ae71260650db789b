/*
 * Checks total_source_size with a table of hand-made items, some with a size given and some
 * without, and then with a file that does not exist.
 */
#include "import/copy_list.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::import {
namespace {

namespace fs = std::filesystem;

// Sizes the walk saw are taken as they are; files added by name are looked
// at, through links, and must still be there.
TEST(CopySourceSize, WalkSizesAreTrustedOtherFilesAreLookedAt) {
  fakes::TempDir dir;
  fakes::write_file(dir / "named.json", std::string(700, 'j'));
  fs::create_symlink(dir / "named.json", dir / "linked.json");
  struct SizeCase {
    const char* what;
    std::vector<CopyItem> items;
    Result<std::uint64_t> expected;
  };
  // 1400 is 700 bytes for the named file and 700 for the link, which counts as its target. 712 is
  // those 700 plus the given 12, although gone.bin was never made.
  const std::vector<SizeCase> cases = {
      {"nothing", {}, 0},
      {"walked, never looked at again", {{dir / "gone.bin", "a/gone.bin", 5000}}, 5000},
      {"named file and a link to it", {{dir / "named.json", "x.json", std::nullopt}, {dir / "linked.json", "y.json", std::nullopt}}, 1400},
      {"both kinds", {{dir / "named.json", "x.json", std::nullopt}, {dir / "gone.bin", "a/gone.bin", 12}}, 712},
      {"overflow", {{dir / "a", "a", UINT64_MAX}, {dir / "b", "b", 1}}, fail("来源大小无效")},
  };
  for (const auto& c : cases) EXPECT_EQ(total_source_size(c.items), c.expected) << c.what;
  auto missing = total_source_size({{dir / "gone.bin", "gone.bin", std::nullopt}});
  ASSERT_FALSE(missing);
  // Error 2 is ENOENT; matching only the number leaves the system's wording free.
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace quendari::import
