/*
 * Checks the replaceable sources by installing lambdas with fixed answers and reading them back
 * through the public queries. The sources are process-wide, so the fixture empties them after each
 * test.
 */
#include "platform/system_facts.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace quendari::platform {
namespace {

// Without this reset, a lambda from one test would answer in the next, and the locale reader would
// refer to a case that is gone.
struct ResetSources : ::testing::Test {
  void TearDown() override {
    set_environment_reader({});
    set_refresh_rate_source({});
    set_processor_count_source({});
  }
};

using SystemFacts = ResetSources;

TEST_F(SystemFacts, LocaleTakesTheFirstNonEmptyVariableInPrecedenceOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  const Case cases[] = {
      {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "ja_JP"}}, "de_DE.UTF-8"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "ja_JP"}}, "fr_FR"},
      {{{"LANG", "zh_CN.UTF-8"}}, "zh_CN.UTF-8"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // Missing and empty variables stay distinct here: the second case has an empty LC_ALL, which
    // must be passed over for "fr_FR".
    set_environment_reader([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(interface_locale_name(), c.expected);
  }
}

TEST_F(SystemFacts, RefreshRateIsAbsentWithoutAWindowSource) {
  // Holds only while no source is set, so it must come before the setter below.
  EXPECT_EQ(monitor_refresh_rate(), std::nullopt);
  set_refresh_rate_source([] { return std::optional<std::uint32_t>(144); });
  EXPECT_EQ(monitor_refresh_rate(), 144u);
}

TEST_F(SystemFacts, ProcessorCountFollowsTheSource) {
  set_processor_count_source([] { return 6u; });
  EXPECT_EQ(logical_processors(), 6u);
}

}  // namespace
}  // namespace quendari::platform
