/*
 * Probes real child processes: an installed JDK, and small shell scripts that print chosen
 * banners. The table covers both numbering schemes, the numeric limit and the failures that must
 * give 0. The last test checks that a timeout also ends processes the probed program started.
 */
#include "install/java_probe.hpp"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "install/java_test_support.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::install {
namespace {

using namespace std::chrono_literals;
using testing::write_fake_java;
using testing::write_script;

// Needs a JDK 17 at kRealJdk17 on the machine that runs the tests.
TEST(JavaProbe, RealJdk17AnswersSeventeen) {
  EXPECT_EQ(java_major_version(testing::kRealJdk17 / "bin/java", 20s), 17u);
}

TEST(JavaProbe, ScriptTable) {
  fakes::TempDir dir;
  const struct {
    const char* what;
    std::string body;
    std::uint64_t major;
  } cases[] = {
      {"java 8", "echo 'java version \"1.8.0_401\"' >&2", 8},
      {"java 7", "echo 'java version \"1.7.0_80\"' >&2", 7},
      {"java 21", "echo 'openjdk version \"21.0.2\" 2024-01-16' >&2", 21},
      {"java 25 bare", "echo 'openjdk version \"25\" 2025-09-16' >&2", 25},
      {"banner on standard output only", "echo 'openjdk version \"21.0.2\"'", 0},
      {"exit code 1", "echo 'openjdk version \"21.0.2\"' >&2; exit 1", 0},
      {"overflowing number", "echo 'openjdk version \"18446744073709551616\"' >&2", 0},
      {"largest number", "echo 'openjdk version \"18446744073709551615\"' >&2", 18446744073709551615ull},
      {"no banner", "echo 'hello' >&2", 0},
      {"invalid UTF-8 around the banner", "printf '\\377 openjdk version \"17.0.9\"\\n' >&2", 17},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Numbered folders give each script its own path while the file name stays "java".
    const auto java = dir / std::to_string(n++) / "java";
    write_script(java, c.body);
    EXPECT_EQ(java_major_version(java, 10s), c.major) << c.what;
  }
  EXPECT_EQ(java_major_version(dir / "missing/java", 10s), 0u);
}

// True while a process with that id exists and is not a zombie.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The second field is the program name in parentheses and may itself hold ")" or spaces, so the
  // last ")" is searched. In "123 (sleep) S" the state letter stands two characters behind it.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(JavaProbe, SlowProbeIsStoppedWithItsGroup) {
  fakes::TempDir dir;
  const auto java = dir / "slow/java";
  // $! is the id of the background sleep, saved for the check below; wait keeps the script running
  // past the 500 ms limit.
  write_script(java, "sleep 30 &\necho $! > '" + (dir / "helper.pid").string() + "'\nwait");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(java_major_version(java, 500ms), 0u);
  // Well below the 30 seconds the sleep would take, so the probe cannot have waited for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  pid_t helper = 0;
  std::ifstream(dir / "helper.pid") >> helper;
  ASSERT_GT(helper, 0);
  // The helper was in the probe's group; give the kernel a moment to finish it.
  for (int i = 0; i < 50 && alive(helper); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(alive(helper));
}

}  // namespace
}  // namespace quendari::install
