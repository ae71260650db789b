/*
 * Pins down how version names are read, mostly at the edges where a name stops being recognised or
 * an option first appears.
 */
#include "content/version_names.hpp"

#include <gtest/gtest.h>

namespace quendari::content {
namespace {

TEST(VersionNames, ReleaseMinorVersion) {
  EXPECT_EQ(release_minor_version("1.20.1"), 20u);
  EXPECT_EQ(release_minor_version("1.21-pre1"), 21u);
  EXPECT_EQ(release_minor_version("1.8.9"), 8u);
  // The parser's optional "+" is accepted inside a name as well.
  EXPECT_EQ(release_minor_version("1.+18"), 18u);
  // The largest 32-bit value is kept; one more gives nothing and does not wrap to 0.
  EXPECT_EQ(release_minor_version("1.4294967295"), 4294967295u);
  EXPECT_EQ(release_minor_version("1.4294967296"), std::nullopt);
  EXPECT_EQ(release_minor_version("1."), std::nullopt);
  EXPECT_EQ(release_minor_version("1.x"), std::nullopt);
  EXPECT_EQ(release_minor_version("21w37a"), std::nullopt);
  EXPECT_EQ(release_minor_version("b1.7.3"), std::nullopt);
}

TEST(VersionNames, YearNumbered) {
  EXPECT_TRUE(is_year_numbered_version("26.1"));
  EXPECT_TRUE(is_year_numbered_version("26"));
  EXPECT_FALSE(is_year_numbered_version("25.4"));
  EXPECT_FALSE(is_year_numbered_version("1.21"));
  EXPECT_FALSE(is_year_numbered_version("25w14a"));
}

TEST(VersionNames, SimulationDistance) {
  struct Case {
    const char* version;
    bool expected;
  };
  // "21w4" is too short for the five-character comparison. "21w99a" and "99w01a" pass because only
  // the digits are compared, not whether such a week exists.
  const Case cases[] = {
      {"1.17.1", false}, {"1.18", true},   {"21w37a", true}, {"21w36a", false}, {"22w03a", true},
      {"20w45a", false}, {"26.1", true},   {"b1.7.3", false}, {"1.21.4", true}, {"21w4", false},
      {"99w01a", true},  {"21w99a", true}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(supports_simulation_distance(c.version), c.expected) << c.version;
}

}  // namespace
}  // namespace quendari::content
