/*
 * Runs library_rules_allow over a table of records, each judged as Linux and as Windows, to pin
 * how rule order, `os` conditions and `features` decide. Small builders make the rule JSON, and
 * hand-made RulePlatform values stand in for the running machine, their third member being a
 * function that yields the version text. A second test counts calls to that function, and the last
 * one leaves out the platform argument to reach the host's own.
 */
#include "install/library_rules.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quendari::install {
namespace {

using nlohmann::json;

// `what` labels a failed expectation, since the loop reports the same two source lines for all
// rows.
struct RuleCase {
  const char* what;
  json entry;
  bool on_linux;
  bool on_windows;
};

json with_rules(json rules) { return {{"name", "x:y:1"}, {"rules", std::move(rules)}}; }
// The action is set after the conditions are taken over, so without an argument the result is a
// rule that matches everywhere.
json allow(json conditions = json::object()) {
  conditions["action"] = "allow";
  return conditions;
}
json refuse(json conditions = json::object()) {
  conditions["action"] = "disallow";
  return conditions;
}

// The same records as evaluated on this machine and on the system they were
// first written for.
TEST(LibraryRules, TableOnBothSystems) {
  // This version text starts with a word, which is why `^10\.` fails on it while the unanchored
  // `10\.` matches.
  const RulePlatform windows{"windows", "x86_64", [] { return std::string("Microsoft Windows [Version 10.0.22631.3447]"); }};
  const RulePlatform linux{"linux", "x86_64", [] { return std::string("6.1.0-18-amd64"); }};
  // Patterns are searched for, not matched whole: `x86` is found in "x86_64". An `os` given as
  // text or a numeric `name` is ignored, while a feature value other than false makes the rule
  // miss, and so does a pattern that does not compile.
  const RuleCase cases[] = {
      {"no rules", {{"name", "x:y:1"}}, true, true},
      {"rules not a list", {{"rules", "allow"}}, true, true},
      {"not an object", json("text"), true, true},
      {"empty rules", with_rules(json::array()), false, false},
      {"allow then refuse osx", with_rules({allow(), refuse({{"os", {{"name", "osx"}}}})}), true, true},
      {"only osx", with_rules({allow({{"os", {{"name", "osx"}}}})}), false, false},
      {"allow windows", with_rules({allow({{"os", {{"name", "windows"}}}})}), false, true},
      {"allow linux", with_rules({allow({{"os", {{"name", "linux"}}}})}), true, false},
      {"last match decides", with_rules({allow(), refuse(), allow({{"os", {{"name", "linux"}}}})}), true, false},
      {"action not allow", with_rules({{{"action", "ALLOW"}}}), false, false},
      {"rule not an object refuses", with_rules({allow(), 5}), false, false},
      {"feature true", with_rules({allow({{"features", {{"is_demo_user", true}}}})}), false, false},
      {"features all false", with_rules({allow({{"features", {{"a", false}, {"b", false}}}})}), true, true},
      {"feature not boolean", with_rules({allow({{"features", {{"a", "false"}}}})}), false, false},
      {"empty features", with_rules({allow({{"features", json::object()}})}), true, true},
      {"features not an object", with_rules({allow({{"features", "x"}})}), true, true},
      {"arch x86", with_rules({allow({{"os", {{"arch", "x86"}}}})}), true, true},
      {"arch ^arm", with_rules({allow({{"os", {{"arch", "^arm"}}}})}), false, false},
      {"arch invalid pattern", with_rules({allow({{"os", {{"arch", "["}}}})}), false, false},
      {"version ^10\\.", with_rules({allow({{"os", {{"version", "^10\\."}}}})}), false, false},
      {"version 10\\.", with_rules({allow({{"os", {{"version", "10\\."}}}})}), false, true},
      {"version \\d+\\.\\d+\\.\\d+-", with_rules({allow({{"os", {{"version", "^\\d+\\.\\d+\\.\\d+-"}}}})}), true, false},
      {"os not an object", with_rules({allow({{"os", "windows"}})}), true, true},
      {"name not text", with_rules({allow({{"os", {{"name", 1}}}})}), true, true},
      {"name matches but arch fails", with_rules({allow({{"os", {{"name", "linux"}, {"arch", "arm"}}}})}), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library_rules_allow(c.entry, linux), c.on_linux) << c.what;
    EXPECT_EQ(library_rules_allow(c.entry, windows), c.on_windows) << c.what;
  }
}

// The first call asks for the version though the name already fails, and the second asks again
// instead of reusing the answer, giving 2. The third has no `version` condition and leaves the
// count there.
TEST(LibraryRules, VersionTextIsAskedForOnEveryEvaluationThatNeedsIt) {
  int asked = 0;
  const RulePlatform counting{"linux", "x86_64", [&] { ++asked; return std::string("6.1.0"); }};
  const json needs_version = with_rules({allow({{"os", {{"name", "osx"}, {"version", "^6"}}}})});
  EXPECT_FALSE(library_rules_allow(needs_version, counting));  // every condition is evaluated
  EXPECT_TRUE(library_rules_allow(with_rules({allow({{"os", {{"version", "^6"}}}})}), counting));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(library_rules_allow(with_rules({allow({{"os", {{"name", "linux"}}}})}), counting));
  EXPECT_EQ(asked, 2);
}

// Passes only where the tests run on x86_64 Linux, because the platform defaults to the host's.
TEST(LibraryRules, HostIsLinuxOnX86_64) {
  EXPECT_TRUE(library_rules_allow(with_rules({allow({{"os", {{"name", "linux"}, {"arch", "^x86_64$"}}}})})));
  EXPECT_FALSE(library_rules_allow(with_rules({allow({{"os", {{"name", "windows"}}}})})));
  EXPECT_FALSE(host_rule_platform().os_version().empty());
}

}  // namespace
}  // namespace quendari::install
