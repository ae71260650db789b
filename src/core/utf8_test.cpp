#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace quendari {
namespace {

TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedPart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"中文 🔑", "中文 🔑"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC0\xAF", r + r},                // overlong lead bytes are never valid
      {"\xE2\x82", r},                     // truncated sequence at the end: one replacement
      {"\xE2\x82" "x", r + "x"},           // truncated before an ASCII byte
      {"\xED\xA0\x80", r + r + r},         // a surrogate: lead, then two stray bytes
      {"\xF0\x9F\x94", r},                 // three bytes of a four-byte sequence
      {"\xF4\x90\x80\x80", r + r + r + r}, // beyond U+10FFFF
      {"\x80\x80", r + r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, PrefixCountsScalarValues) {
  EXPECT_EQ(utf8_prefix("a中🔑b", 3), "a中🔑");
  EXPECT_EQ(utf8_prefix("a中🔑b", 10), "a中🔑b");
  EXPECT_EQ(utf8_prefix("中文", 0), "");
  EXPECT_EQ(utf8_scalar_count("a中🔑b"), 4u);
  EXPECT_EQ(utf8_scalar_count(""), 0u);
}

TEST(Utf8, Utf16LengthCountsSurrogatePairsTwice) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("中文"), 2u);
  EXPECT_EQ(utf16_length("🔑"), 2u);
  EXPECT_EQ(utf16_length("\xFF"), std::nullopt);
}

}  // namespace
}  // namespace quendari
