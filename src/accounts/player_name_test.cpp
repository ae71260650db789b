/*
 * Table-driven checks of the two text rules for accounts: which player names pass, and which
 * spellings of a UUID reduce to the same 32 lowercase hex digits.
 */
#include "accounts/player_name.hpp"

#include <gtest/gtest.h>

#include "accounts/uuid_text.hpp"

namespace quendari::accounts {

TEST(PlayerName, AcceptsOnlyThreeToSixteenAsciiWordCharacters) {
  for (const char* good : {"abc", "ABCDEFGHIJKLMNOP", "Steve", "a_1", "___"}) EXPECT_TRUE(is_valid_player_name(good)) << good;
  // The 17-letter name is one over the limit. The Chinese name takes 12 bytes in UTF-8, so its
  // bytes fail it, not its length.
  for (const char* bad : {"", "ab", "ABCDEFGHIJKLMNOPQ", "Ste-ve", "Ste ve", " Steve", "Stéve", "玩家名字", "ab\t"})
    EXPECT_FALSE(is_valid_player_name(bad)) << bad;
}

TEST(UuidText, ReadsTheUsualFormsAndNothingElse) {
  const std::string digits = "0123456789abcdef0123456789abcdef";
  for (const char* form : {"0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF",
                           "01234567-89ab-cdef-0123-456789abcdef", "{01234567-89AB-cdef-0123-456789abcdef}",
                           "urn:uuid:01234567-89ab-cdef-0123-456789abcdef"})
    EXPECT_EQ(parse_uuid_text(form), digits) << form;
  // Braces and the urn prefix count only around the hyphenated form, hence the last two cases.
  for (const char* bad : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdeg",
                          "01234567-89ab-cdef-0123-456789abcdef ", "{01234567-89ab-cdef-0123-456789abcdef",
                          "0123456-789ab-cdef-0123-456789abcdef", "urn:uuid:0123456789abcdef0123456789abcdef",
                          "{0123456789abcdef0123456789abcdef}"})
    EXPECT_FALSE(parse_uuid_text(bad)) << bad;
}

}  // namespace quendari::accounts
