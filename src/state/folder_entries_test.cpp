/*
 * Runs the folder walk over real scratch folders and checks what the callback receives, when the
 * walk stops and which error text comes back. The callbacks record names or count their calls, so
 * a walk that goes on too long shows up as a wrong count.
 */
#include "state/folder_entries.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/system_error.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::state {
namespace {

TEST(FolderEntries, VisitsEveryEntryOnceWithoutTheDotEntries) {
  const fakes::TempDir scratch;
  for (const char* name : {"a.jar", "b.zip", "c"}) fakes::write_file(scratch.path() / name, "x");
  std::filesystem::create_directory(scratch.path() / "sub");
  std::vector<std::string> seen;
  ASSERT_EQ(for_each_folder_entry(scratch.path(), 100,
                                  [&](int folder_fd, std::string_view name) {
                                    // Looking the name up relative to the descriptor shows that
                                    // the two arguments belong together and that the folder is
                                    // still open during the visit.
                                    struct stat own {};
                                    EXPECT_EQ(::fstatat(folder_fd, std::string(name).c_str(), &own, 0), 0);
                                    seen.emplace_back(name);
                                    return ok();
                                  }),
            ok());
  // The listing order is up to the file system, so the names are sorted before the comparison.
  std::ranges::sort(seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"a.jar", "b.zip", "c", "sub"}));
}

TEST(FolderEntries, StopsAtTheLimitAndAtTheFirstMessage) {
  const fakes::TempDir scratch;
  for (int i = 0; i < 10; ++i) fakes::write_file(scratch.path() / std::to_string(i), "x");
  int visits = 0;
  auto count = [&](int, std::string_view) {
    ++visits;
    return ok();
  };
  ASSERT_EQ(for_each_folder_entry(scratch.path(), 4, count), ok());
  EXPECT_EQ(visits, 4);

  visits = 0;
  EXPECT_EQ(for_each_folder_entry(scratch.path(), 100,
                                  [&](int, std::string_view) -> Status {
                                    // Fails on the second of ten entries; a count still at 2
                                    // afterwards proves that no third visit followed.
                                    return ++visits == 2 ? fail("停止") : ok();
                                  }),
            fail("停止"));
  EXPECT_EQ(visits, 2);
}

TEST(FolderEntries, AMissingFolderGivesTheSystemText) {
  const fakes::TempDir scratch;
  EXPECT_EQ(for_each_folder_entry(scratch.path() / "none", 10, [](int, std::string_view) { return ok(); }),
            fail(system_error_text(ENOENT)));
}

}  // namespace
}  // namespace quendari::state
