#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace quendari {
namespace {

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("\xFB\xFF"), "+/8=");
}

// Every length around the three-byte groups, small and large: exactly the
// encoded characters, nothing after them, and the same bytes back.
TEST(Base64, EveryLengthHasItsExactSizeAndRoundTrips) {
  for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 14u, 15u, 16u, 1000u, 1001u, 1002u, 100000u}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    const std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size(), (size + 2) / 3 * 4) << size;
    EXPECT_EQ(base64_decode_canonical(text), bytes) << size;
  }
}

TEST(Base64, DecodesOnlyTheCanonicalForm) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9vYmFy", std::string("foobar")},
      {"+/8=", std::string("\xFB\xFF")},
      {"Zg", std::nullopt},        // padding missing
      {"Zh==", std::nullopt},      // stray bits in the last character
      {"Zm9=", std::nullopt},      // stray bits with one padding character
      {"Zg=a", std::nullopt},      // padding inside
      {"Z===", std::nullopt},      // too much padding
      {"Zm9v\n", std::nullopt},    // white space
      {"Zm-_", std::nullopt},      // URL-safe alphabet
  };
  for (const auto& c : cases) EXPECT_EQ(base64_decode_canonical(c.text), c.bytes) << c.text;
}

TEST(Base64Url, UnpaddedRoundTripAndStrictDecoding) {
  EXPECT_EQ(base64url_encode_unpadded("f"), "Zg");
  EXPECT_EQ(base64url_encode_unpadded("fo"), "Zm8");
  EXPECT_EQ(base64url_encode_unpadded("\xFB\xFF\xBF"), "-_-_");
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"Zg", std::string("f")},
      {"Zm8", std::string("fo")},
      {"-_-_", std::string("\xFB\xFF\xBF")},
      {"Zg==", std::nullopt},  // padding
      {"Z", std::nullopt},     // impossible length
      {"Zh", std::nullopt},    // stray bits in the last character
      {"+/8", std::nullopt},   // standard alphabet
      {"Zm 8", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base64url_decode_unpadded(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace quendari
