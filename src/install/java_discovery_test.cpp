/*
 * Scans run against fake runtimes, small scripts that answer like java, placed in temporary data,
 * home and state folders, and in places against a real JDK. The system folders of the machine are
 * searched too, so the tests count particular paths or filter the result to their own folder.
 * Later tests cover the steps built on the scan: probing versions, caching the list for 120 s and
 * answering the command.
 */
#include "install/java_discovery.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "install/java_list.hpp"
#include "install/java_list_command.hpp"
#include "install/java_test_support.hpp"
#include "platform/headless_app.hpp"
#include "tests/fakes/stretch_clock.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using testing::kRealJdk17;
using testing::ScopedEnv;
using testing::write_fake_java;
using testing::write_script;

// Every test scans with a home and state folder of its own, and no JAVA_HOME
// or PATH entries but the ones it sets.
class JavaDiscoveryTest : public ::testing::Test {
 protected:
  // Has to be declared first, since the members below build their paths from it.
  fakes::TempDir dir;
  fs::path data = dir / "data";
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").string()};
  ScopedEnv java_home{"JAVA_HOME", std::nullopt};
  ScopedEnv jdk_home{"JDK_HOME", std::nullopt};
  // Not empty, because the scripts run by the tests need shell tools such as ls and sleep.
  ScopedEnv path{"PATH", "/bin"};

  // A path listed twice gives 2, so comparing with 1 checks both presence and uniqueness.
  static long count(const std::vector<fs::path>& list, const fs::path& item) {
    return std::count(list.begin(), list.end(), item);
  }
};

TEST_F(JavaDiscoveryTest, DataRootsListTheStateFolderEvenBeforeItExists) {
  EXPECT_EQ(launcher_data_roots(data), (std::vector<fs::path>{data, dir / "state/app.tolvaren.launcher"}));
  ScopedEnv same{"XDG_STATE_HOME", dir.path().string()};
  fs::create_directories(dir / "app.tolvaren.launcher");
  fs::create_symlink(dir / "app.tolvaren.launcher", dir / "alias");
  // The data folder is a link to the state folder. Their paths differ as text but name the same
  // folder, so one root remains, spelled as it was passed in.
  EXPECT_EQ(launcher_data_roots(dir / "alias"), std::vector<fs::path>{dir / "alias"});
}

TEST_F(JavaDiscoveryTest, RealJdkThroughEverySourceIsListedOnceResolved) {
  ScopedEnv java_home_set{"JAVA_HOME", "/usr/lib/jvm/java-1.17.0-openjdk-amd64"};
  // The double colon puts an empty entry in the middle of PATH, which must not stop the entries
  // after it from being read.
  ScopedEnv path_set{"PATH", "/bin:" + (kRealJdk17 / "bin").string() + "::/usr/lib/jvm/openjdk-17/bin"};
  const auto found = scan_java_candidates((kRealJdk17 / "bin/java").string(), data);
  // JAVA_HOME, PATH, the configured path and the walk of /usr/lib/jvm may each reach this
  // executable; resolving first is what turns them into one entry.
  EXPECT_EQ(count(found, fs::canonical(kRealJdk17 / "bin/java")), 1);
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  EXPECT_EQ(count(found, "/usr/bin/java"), 0);
}

TEST_F(JavaDiscoveryTest, WalkDepthLinksAndConfiguredPath) {
  const fs::path runtimes = data / "runtimes";
  // "runtimes" is depth 0, so folder 6 is at depth 6, the last one examined; folder g in the next
  // line is at depth 7.
  write_fake_java(runtimes / "1/2/3/4/5/6/bin/java", "17");
  write_fake_java(runtimes / "a/b/c/d/e/f/g/bin/java", "17");
  write_fake_java(dir / "elsewhere/bin/java", "17");
  fs::create_symlink(dir / "elsewhere", runtimes / "link");
  write_fake_java(dir / "home/.jdks/jdk-21/bin/java", "21");
  write_fake_java(dir / "state/app.tolvaren.launcher/runtimes/java-8-x64/bin/java", "1.8.0_401");
  write_fake_java(dir / "configured/java", "17");

  const auto found = scan_java_candidates((dir / "configured/java").string(), data);
  // The scan returns resolved paths, so the expected ones are resolved too in case the temporary
  // folder itself lies behind a link.
  const auto real = [](const fs::path& p) { return fs::canonical(p); };
  EXPECT_EQ(count(found, real(runtimes / "1/2/3/4/5/6/bin/java")), 1) << "depth 6 is examined";
  EXPECT_EQ(count(found, real(runtimes / "a/b/c/d/e/f/g/bin/java")), 0) << "depth 7 is not";
  EXPECT_EQ(count(found, real(dir / "elsewhere/bin/java")), 0) << "links are not entered";
  EXPECT_EQ(count(found, real(dir / "home/.jdks/jdk-21/bin/java")), 1);
  EXPECT_EQ(count(found, real(dir / "state/app.tolvaren.launcher/runtimes/java-8-x64/bin/java")), 1);
  EXPECT_EQ(count(found, real(dir / "configured/java")), 1);

  // Reached by another source, the executable behind the link is found.
  const auto again = scan_java_candidates((dir / "elsewhere/bin/java").string(), data);
  EXPECT_EQ(count(again, real(dir / "elsewhere/bin/java")), 1);
  // A configured path that is no file adds nothing.
  EXPECT_EQ(scan_java_candidates((dir / "configured").string(), data).size() + 1, found.size());
}

TEST_F(JavaDiscoveryTest, ListSortsCachesAndRefreshes) {
  // A clock moved by hand lets the cache age by minutes without waiting.
  auto clock = std::make_shared<fakes::StretchClock>();
  state::AppState app;
  app.data_dir = data;
  app.clock = clock;
  const fs::path runtimes = data / "runtimes";
  write_fake_java(runtimes / "b8/bin/java", "1.8.0_401");
  write_fake_java(runtimes / "b17/bin/java", "17.0.9");
  write_fake_java(runtimes / "a17/bin/java", "17.0.1");
  write_fake_java(runtimes / "z21/bin/java", "21.0.2");
  // Exits with an error and prints no version; it is a candidate of the scan but must be missing
  // from the list.
  write_script(runtimes / "broken/bin/java", "exit 1");
  JavaListCache cache;

  auto first = list_java_installations(app, cache, false);
  ASSERT_TRUE(first) << first.error();
  std::vector<JavaInstallation> ours;
  for (const auto& entry : *first) {
    // Keeps the runtimes made here and drops those installed on the machine.
    if (entry.path.starts_with(fs::canonical(runtimes).string())) ours.push_back(entry);
  }
  const std::string base = fs::canonical(runtimes).string();
  // The highest major comes first and equal majors are in path order: z21, then a17 before b17,
  // then b8, whose version 1.8.0_401 counts as 8.
  EXPECT_EQ(ours, (std::vector<JavaInstallation>{{base + "/z21/bin/java", 21}, {base + "/a17/bin/java", 17},
                                                 {base + "/b17/bin/java", 17}, {base + "/b8/bin/java", 8}}));
  EXPECT_TRUE(std::is_sorted(first->begin(), first->end(), [](const auto& a, const auto& b) { return a.major > b.major; }));

  write_fake_java(runtimes / "c25/bin/java", "25");
  // c25 is on disk by now, so an answer without it proves that the cached list was used.
  clock->advance(std::chrono::seconds(119));
  EXPECT_EQ(list_java_installations(app, cache, false).value(), *first) << "fresh for 120 s";
  const auto refreshed = list_java_installations(app, cache, true).value();
  EXPECT_EQ(refreshed.front(), (JavaInstallation{base + "/c25/bin/java", 25}));

  fs::remove_all(runtimes / "c25");
  // This is 238 s after the first scan but only 119 s after the refresh. The removed c25 is still
  // listed, so a forced refresh restarts the 120 s.
  clock->advance(std::chrono::seconds(119));
  EXPECT_EQ(list_java_installations(app, cache, false).value(), refreshed);
  // At exactly 120 s the entry is no longer fresh, and the new scan finds the same runtimes as the
  // first.
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(list_java_installations(app, cache, false).value(), *first) << "120 s later it scans again";

  // A broken lock has to come back as an error message, not as an empty list.
  cache.entry.mark_broken();
  EXPECT_EQ(list_java_installations(app, cache, false).error(), "Java 列表锁定失败");
}

TEST_F(JavaDiscoveryTest, AtMostFourProbesAtOnce) {
  std::vector<fs::path> candidates;
  const fs::path marks = dir / "running";
  fs::create_directories(marks);
  for (int i = 0; i < 10; ++i) {
    const auto java = dir / ("j" + std::to_string(i)) / "java";
    // Each script leaves a mark named after its process id, appends the number of marks it sees,
    // and sleeps 0.3 s so that neighbours overlap before it removes the mark. The version goes to
    // stderr, where java prints it too.
    write_script(java, "touch '" + marks.string() + "/'$$\nls '" + marks.string() + "' | wc -l >> '" +
                           (dir / "counts").string() + "'\nsleep 0.3\nrm '" + marks.string() +
                           "/'$$\necho 'version \"21\"' >&2");
    candidates.push_back(java);
  }
  const auto list = probe_java_candidates(candidates, std::chrono::seconds(20));
  EXPECT_EQ(list.size(), 10u);
  std::ifstream counts(dir / "counts");
  int most = 0;
  for (int n = 0; counts >> n;) most = std::max(most, n);
  EXPECT_LE(most, 4);
  // The upper bound is the rule; this lower one shows that probes really overlap. A peak of
  // exactly 4 is not demanded, because it depends on how the processes are scheduled.
  EXPECT_GE(most, 2);
}

TEST_F(JavaDiscoveryTest, CommandAnswersRecordsAndKeepsItsCacheOnTheApplication) {
  write_fake_java(data / "runtimes/x/bin/java", "21");
  platform::HeadlessApp app;
  state::AppContext context{app, std::make_shared<state::AppState>()};
  context.state->data_dir = data;
  // A null refresh has to be accepted like a missing one.
  auto answer = list_java_installations_command(context, {{"refresh", nullptr}});
  ASSERT_TRUE(answer) << answer.error();
  const nlohmann::ordered_json ours = {{"path", fs::canonical(data / "runtimes/x/bin/java").string()}, {"major", 21}};
  EXPECT_NE(std::find(answer->begin(), answer->end(), ours), answer->end()) << answer->dump();
  // Holds because the records keep insertion order; a plain json object would sort "major" before
  // "path".
  for (const auto& entry : *answer) EXPECT_EQ(entry.begin().key(), "path");

  fs::remove_all(data / "runtimes/x");
  // The runtime is gone from disk, yet the answer is unchanged: the cache outlived the first call
  // although none is passed in.
  EXPECT_EQ(list_java_installations_command(context, nlohmann::json::object()).value(), *answer);
  EXPECT_NE(list_java_installations_command(context, {{"refresh", true}}).value(), *answer);
}

}  // namespace
}  // namespace quendari::install
