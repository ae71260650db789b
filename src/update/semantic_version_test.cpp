/*
 * Pins down how version texts are ordered and which texts parse at all. Order is tested in both
 * directions, so a comparison that answers true for equal ranks or for the reverse pair fails
 * here.
 */
#include "update/semantic_version.hpp"

#include <gtest/gtest.h>

namespace quendari::update {
namespace {

TEST(SemanticVersion, FollowsThePrecedenceListOfTheStandard) {
  const std::vector<std::string> ascending = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                              "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                              "1.9.0",            "1.10.0",        "1.11.0",           "2.0.0",
                                              "2.1.0",            "2.1.1"};
  // Only neighbours are compared: 14 texts give 13 pairs. 1.0.0-beta.2 before 1.0.0-beta.11 and
  // 1.9.0 before 1.10.0 fail if numbers are compared as text.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(compare_versions(ascending[i], ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_FALSE(compare_versions(ascending[i + 1], ascending[i])) << ascending[i + 1];
  }
}

TEST(SemanticVersion, IgnoresBuildMetadataInTheOrderButKeepsItInTheText) {
  EXPECT_FALSE(compare_versions("0.6.22+build.7", "0.6.22"));
  EXPECT_FALSE(compare_versions("0.6.22", "0.6.22+build.7"));
  EXPECT_EQ(parse_semantic_version("1.0.0-rc.1+build.007")->text(), "1.0.0-rc.1+build.007");
}

TEST(SemanticVersion, RefusesWhatTheGrammarRefuses) {
  // 18446744073709551616 is 2^64, one too many for 64 unsigned bits, and must be refused, not
  // wrapped to 0.
  for (const char* text : {"0.7", "1", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                           "1.2.3+", "1.2.3+a..b", "1.2.3-a_b", "V1.2.3", "v1.2.3", " 1.2.3", "1.2.3 ", "",
                           "18446744073709551616.0.0", "-1.2.3", "1.2.3-ü"})
    EXPECT_FALSE(parse_semantic_version(text)) << text;
  // A lone 0 has no leading zero, 0a is not numeric, and 2^64 - 1 still fits.
  for (const char* text : {"0.0.0", "1.2.3-0", "1.2.3-0a", "1.2.3-x-y.z", "1.2.3+001", "18446744073709551615.0.0"})
    EXPECT_TRUE(parse_semantic_version(text)) << text;
}

}  // namespace
}  // namespace quendari::update
