/*
 * Pins one known result, then checks that the name's exact bytes matter and that the UUID's form
 * holds for unusual names, including an empty and a non-ASCII one.
 */
#include "core/offline_uuid.hpp"

#include <gtest/gtest.h>

namespace quendari {

TEST(OfflineUuid, KnownNameGivesItsUuid) { EXPECT_EQ(offline_uuid("Steve"), "5627dd98e6be3c21b8a8e92344183641"); }

TEST(OfflineUuid, NameIsTakenAsItIs) {
  EXPECT_NE(offline_uuid("Steve"), offline_uuid("steve"));
  EXPECT_NE(offline_uuid("Steve"), offline_uuid(" Steve"));
}

TEST(OfflineUuid, VersionAndVariantBitsAreSet) {
  for (const char* name : {"", "Alex", "玩家", "a_very_long_name_beyond_sixteen"}) {
    std::string uuid = offline_uuid(name);
    ASSERT_EQ(uuid.size(), 32u) << name;
    EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    // Counted from zero, digit 12 is the high half of byte 6, and digit 16 that of byte 8.
    EXPECT_EQ(uuid[12], '3') << name;
    EXPECT_NE(std::string("89ab").find(uuid[16]), std::string::npos) << name;
  }
}

}  // namespace quendari
