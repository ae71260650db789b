/*
 * Checks the cache file names against a known SHA-1 and probes the loaders at their size limits
 * with valid JSON padded by spaces. Padding changes the length but not the content, so a refusal
 * at the limit can come from the size alone. The last test feeds malformed texts straight to the
 * update cache's reader.
 */
#include "content/instance_caches.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::content {
namespace {

using fakes::write_file;

// A JSON array of one record padded with spaces to exactly `size` bytes.
std::string padded_list(std::size_t size) {
  LocalMod mod;
  mod.file = "a.jar";
  mod.stamp = "1:None";
  std::string text;
  write_local_mod_list_json({mod}, text);
  // `size` must not be smaller than the record's own text, because the subtraction is unsigned.
  text.append(size - text.size(), ' ');
  return text;
}

TEST(InstanceCaches, PathsAreNamedByTheIdentifiersSha1) {
  // SHA-1 of "abc".
  EXPECT_EQ(inventory_cache_path("/d", "abc"), "/d/cache/mod-catalog/a9993e364706816aba3e25717850c26c9cd0d89d.json");
  EXPECT_EQ(update_cache_path("/d", "abc"), "/d/cache/mod-updates/a9993e364706816aba3e25717850c26c9cd0d89d.json");
}

TEST(InstanceCaches, InventoryCacheBelowTwoMiBIsRead) {
  fakes::TempDir dir;
  auto path = inventory_cache_path(dir.path(), "inst");
  // 2097151 bytes, the largest size that is still read; one more byte below gives an empty list.
  write_file(path, padded_list(2 * 1024 * 1024 - 1));
  auto mods = load_inventory_cache(dir.path(), "inst");
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].stamp, "1:None");

  write_file(path, padded_list(2 * 1024 * 1024));
  EXPECT_TRUE(load_inventory_cache(dir.path(), "inst").empty());
  // Trailing spaces are accepted, but any other text after the array refuses the whole list.
  write_file(path, padded_list(200) + "x");
  EXPECT_TRUE(load_inventory_cache(dir.path(), "inst").empty());
  std::filesystem::remove(path);
  EXPECT_TRUE(load_inventory_cache(dir.path(), "inst").empty());
}

TEST(InstanceCaches, UpdateCacheOfExactlyFourMiBIsIgnored) {
  fakes::TempDir dir;
  auto path = update_cache_path(dir.path(), "inst");
  auto cache_text = [](std::size_t size) {
    // "rows" stands before "checked_at" and an unknown key follows, so this also shows that key
    // order is free and unknown keys are passed over.
    std::string text = "{\"rows\":" + padded_list(300) + ",\"checked_at\":7,\"other\":null}";
    text.append(size - text.size(), ' ');
    return text;
  };
  write_file(path, cache_text(4 * 1024 * 1024 - 1));
  Cache cache = load_update_cache(dir.path(), "inst");
  EXPECT_EQ(cache.checked_at, 7u);
  ASSERT_EQ(cache.rows.size(), 1u);

  write_file(path, cache_text(4 * 1024 * 1024));
  EXPECT_EQ(load_update_cache(dir.path(), "inst"), Cache{});
}

TEST(InstanceCaches, UpdateCacheRefusesBadShapes) {
  // In turn: a negative and a fractional time, each key missing, a repeated key, and an array in
  // place of the object.
  for (const char* text : {R"({"checked_at":-1,"rows":[]})", R"({"checked_at":1.5,"rows":[]})",
                           R"({"rows":[]})", R"({"checked_at":1})", R"({"checked_at":1,"checked_at":2,"rows":[]})",
                           R"([])"}) {
    EXPECT_FALSE(read_update_cache(text).has_value()) << text;
  }
  // 2^64 - 1, the largest time the field can hold, must come through without loss.
  auto good = read_update_cache(R"({"checked_at":18446744073709551615,"rows":[]})");
  ASSERT_TRUE(good.has_value()) << good.error();
  EXPECT_EQ(good->checked_at, 18446744073709551615u);
}

}  // namespace
}  // namespace quendari::content
