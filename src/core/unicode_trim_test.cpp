/*
 * Table-driven checks of trimming and of the two character searches, with inputs chosen where
 * Unicode classes differ from ASCII intuition. A failing case prints its input, since the loops
 * share one assertion line.
 */
#include "core/unicode_trim.hpp"

#include <gtest/gtest.h>

namespace quendari {

TEST(UnicodeTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case { std::string_view in, out; };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n key \r\n", "key"},
      {"\u3000\u00a0sk-1 2\u2029", "sk-1 2"},  // ideographic and no-break spaces, paragraph separator
      {"\u200bkey", "\u200bkey"},               // zero-width space is not white space
      {"\xff key \xfe", "\xff key \xfe"},       // invalid bytes are kept
      {"  \xff", "\xff"},
  };
  // The third case keeps nothing but the three letters, while the fourth also shows that a space
  // between kept characters survives.
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

}  // namespace quendari

namespace quendari {

TEST(UnicodeTrim, FindsWhiteSpaceAndControlCharactersAnywhere) {
  struct Case { std::string_view in; bool space, control; };
  const Case cases[] = {
      {"example.com", false, false},
      {"a b", true, false},
      {"a\u3000b", true, false},
      {"a\tb", true, true},
      {"a\x7f", false, true},
      {"a\u0085", true, true},  // next line: both
      {"a\u009f", false, true},
      {"a\u00a0", true, false},
      {"\u200b", false, false},
  };
  // Both searches run on every row because the classes overlap without coinciding: a tab is in
  // both, U+00A0 is only white space, and U+009F is only a control character.
  for (const auto& c : cases) {
    EXPECT_EQ(contains_unicode_whitespace(c.in), c.space) << c.in;
    EXPECT_EQ(contains_control_character(c.in), c.control) << c.in;
  }
}

}  // namespace quendari
