/*
 * Tests the collector decision from single flags up to the cached probe. Most tests inject
 * variables and hardware through environment() and use ScriptJava, a shell script in place of
 * Java, so results do not depend on the machine and each probe leaves a countable line. A
 * LaunchFixture gives a data directory of its own, where the probe cache is written and inspected.
 * One test uses a real JDK 17 and is skipped without it.
 */
#include "launch/gc_policy.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "install/java_test_support.hpp"
#include "launch/gc_probe.hpp"
#include "launch/launch_test_support.hpp"
#include "launch/processor_generation.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using install::testing::write_script;
using testing::LaunchFixture;
using testing::read_file;
using testing::write_file;

// These sentences repeat those in gc_policy.cpp, whose constants are private to that file. A
// change of wording has to be made in both places.
constexpr const char* kEnvReason = "Java 环境变量已指定回收器，保留现有设置，避免多个回收器参数冲突。";
constexpr const char* kHardwareReason =
    "自动模式：硬件未满足 16GB 内存、8 个物理核心及较新处理器的条件，保留 Java 原策略。";
constexpr const char* kDefaultReason = "实例选择了 Java 默认回收器。";
constexpr const char* kProbeFailedReason = "当前 Java 未通过回收器能力检查，保留 Java 原策略。";
constexpr const char* kChosenReason = "使用实例中选择的回收器，当前 Java 已通过能力检查。";
constexpr const char* kAutoReason = "自动模式：硬件符合条件，当前 Java 已通过 ZGC 能力检查。";

std::string too_old(int major) { return "当前 Java " + std::to_string(major) + " 不支持所选回收器，保留 Java 原策略。"; }

// Exactly on the memory and core limits, so taking one MiB or one core away must turn "auto" down.
platform::HardwareFacts capable() { return {15872, 8, "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz"}; }

// The lambdas hold copies, so the result may outlive the arguments. A variable not in the map
// reads as unset, whatever the real environment holds.
GcEnvironment environment(std::map<std::string, std::string> vars, platform::HardwareFacts hw = capable()) {
  return GcEnvironment{[vars](const char* name) -> std::optional<std::string> {
                         auto it = vars.find(name);
                         if (it == vars.end()) return std::nullopt;
                         return it->second;
                       },
                       [hw] { return hw; }};
}

// A java that records each start (its arguments, one line) and ends as told.
struct ScriptJava {
  fs::path java;
  fs::path runs;
  ScriptJava(const fs::path& folder, const std::string& ending) : java(folder / "bin" / "java"), runs(folder / "runs.txt") {
    // Appending makes the number of lines equal the number of starts, and echo joins the arguments
    // with single spaces. The ending decides the exit code, or that the script hangs.
    write_script(java, "echo \"$@\" >> '" + runs.string() + "'\n" + ending);
  }
  // A java that never started has no runs file; the tests count on read_file giving an empty text
  // for that.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(runs));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

// The accepted flags cover both signs, nested quotes and ZGenerational. The rejected ones are near
// misses: one letter too many, wrong case, no sign, and quotes with nothing between them.
TEST(GcFlags, WhatCountsAsACollectorFlag) {
  for (const char* yes : {"-XX:+UseZGC", "-XX:-UseG1GC", "\"-XX:+UseZGC\"", "'\"-XX:+UseShenandoahGC\"'",
                          "-XX:+ZGenerational", "-XX:+UseParallelOldGC", "-XX:-UseEpsilonGC"})
    EXPECT_TRUE(gc_flags_present(yes)) << yes;
  for (const char* no : {"-XX:+UseG1GCx", "-xx:+useg1gc", "-XX:UseG1GC", "-XX:+UseZgc", "-Xmx2G", "", "\"\""})
    EXPECT_FALSE(gc_flags_present(no)) << no;
}

// 21 and 22 are the two versions that need the extra ZGenerational flag, so both are tested along
// with a version on each side.
TEST(GcFlags, ChoiceArgumentsByJavaVersion) {
  using V = std::vector<std::string>;
  EXPECT_EQ(gc_choice_args("zgc", 17), (V{"-XX:+UseZGC"}));
  EXPECT_EQ(gc_choice_args("zgc", 21), (V{"-XX:+UseZGC", "-XX:+ZGenerational"}));
  EXPECT_EQ(gc_choice_args("zgc", 22), (V{"-XX:+UseZGC", "-XX:+ZGenerational"}));
  EXPECT_EQ(gc_choice_args("zgc", 23), (V{"-XX:+UseZGC"}));
  EXPECT_EQ(gc_choice_args("g1", 8), (V{"-XX:+UseG1GC"}));
  EXPECT_EQ(gc_choice_args("default", 17), V{});
}

// In the second half both the plain G1 flag and the quoted, switched-off ZGC flag must go. The
// other arguments keep their order, and the new flags come after them.
TEST(GcFlags, ApplyRemovesExistingFlagsOnlyWhenAsked) {
  const std::vector<std::string> start{"-Xmx2G", "-XX:+UseG1GC", "-Dx=1", "\"-XX:-UseZGC\""};
  auto kept = start;
  apply_gc_decision(kept, GcDecision{"Java 默认", "r", {}, false});
  EXPECT_EQ(kept, start);
  auto replaced = start;
  apply_gc_decision(replaced, GcDecision{"ZGC", "r", {"-XX:+UseZGC", "-XX:+ZGenerational"}, true});
  EXPECT_EQ(replaced, (std::vector<std::string>{"-Xmx2G", "-Dx=1", "-XX:+UseZGC", "-XX:+ZGenerational"}));
}

TEST(GcDecisionTable, ChoiceEnvironmentHardwareAndJavaVersion) {
  // The flag is found only if the value is first split at the space and the piece then loses its
  // quotes.
  const std::map<std::string, std::string> quoted_zgc{{"JAVA_TOOL_OPTIONS", "-Xss1M \"-XX:+UseZGC\""}};
  struct Case {
    std::string what;
    std::string choice;
    std::uint32_t major;
    std::map<std::string, std::string> vars;
    platform::HardwareFacts hw;
    GcDecision expected;
    std::string probe_args;  // empty: no probe runs
  };
  // Each of the three variants spoils a single fact of capable(), so a refusal can be put down to
  // that fact alone.
  platform::HardwareFacts small = capable();
  small.installed_mib = 15871;
  platform::HardwareFacts old_cpu = capable();
  old_cpu.processor_name = "Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz";
  platform::HardwareFacts few_cores = capable();
  few_cores.physical_cores = 7;
  // The fourth field of an expected decision is replace_existing: with a refusal it is true just
  // for the choice "default", and with a chosen collector it is true as well. The U+3000 case
  // needs Unicode white space splitting, as an ASCII split would leave one piece that is no flag.
  // In the case that is not UTF-8 a valid flag follows the bad byte, yet the whole value is
  // ignored.
  const std::vector<Case> cases = {
      {"env, default", "default", 17, quoted_zgc, capable(), {"Java 默认", kEnvReason, {}, true}, ""},
      {"env, zgc", "zgc", 17, quoted_zgc, capable(), {"Java 默认", kEnvReason, {}, false}, ""},
      {"env, auto", "auto", 17, quoted_zgc, capable(), {"Java 默认", kEnvReason, {}, false}, ""},
      {"env, later variable, full-width space", "g1", 17, {{"_JAVA_OPTIONS", "-Xmx1G\u3000-XX:-UseG1GC"}}, capable(),
       {"Java 默认", kEnvReason, {}, false}, ""},
      {"env without a flag", "default", 17, {{"JDK_JAVA_OPTIONS", "-XX:+UseG1GCx -xx:+useg1gc"}}, capable(),
       {"Java 默认", kDefaultReason, {}, true}, ""},
      {"env not UTF-8", "default", 17, {{"JAVA_TOOL_OPTIONS", "\xff -XX:+UseZGC"}}, capable(),
       {"Java 默认", kDefaultReason, {}, true}, ""},
      {"unknown choice", "parallel", 17, {}, capable(), {"Java 默认", kDefaultReason, {}, false}, ""},
      {"zgc on 11", "zgc", 11, {}, capable(), {"Java 默认", too_old(11), {}, false}, ""},
      {"zgc on 17", "zgc", 17, {}, capable(), {"ZGC", kChosenReason, {"-XX:+UseZGC"}, true},
       "-XX:+UseZGC -Xms16M -Xmx64M -version"},
      {"zgc on 21", "zgc", 21, {}, capable(), {"ZGC", kChosenReason, {"-XX:+UseZGC", "-XX:+ZGenerational"}, true},
       "-XX:+UseZGC -XX:+ZGenerational -Xms16M -Xmx64M -version"},
      {"zgc on 23", "zgc", 23, {}, capable(), {"ZGC", kChosenReason, {"-XX:+UseZGC"}, true},
       "-XX:+UseZGC -Xms16M -Xmx64M -version"},
      {"g1 on 8", "g1", 8, {}, capable(), {"G1", kChosenReason, {"-XX:+UseG1GC"}, true},
       "-XX:+UseG1GC -Xms16M -Xmx64M -version"},
      {"g1 on 7", "g1", 7, {}, capable(), {"Java 默认", too_old(7), {}, false}, ""},
      {"auto at 15,871 MiB", "auto", 17, {}, small, {"Java 默认", kHardwareReason, {}, false}, ""},
      {"auto with 7 cores", "auto", 17, {}, few_cores, {"Java 默认", kHardwareReason, {}, false}, ""},
      {"auto with an 8th generation", "auto", 17, {}, old_cpu, {"Java 默认", kHardwareReason, {}, false}, ""},
      {"auto at 15,872 MiB", "auto", 17, {}, capable(), {"ZGC", kAutoReason, {"-XX:+UseZGC"}, true},
       "-XX:+UseZGC -Xms16M -Xmx64M -version"},
      {"auto on 11", "auto", 11, {}, capable(), {"Java 默认", too_old(11), {}, false}, ""},
  };
  for (const auto& c : cases) {
    // A new fixture for each case means an empty cache, so an answer from an earlier case cannot
    // hide a missing probe.
    LaunchFixture f;
    // This java accepts anything, so a refusal in the table comes from the checks before the
    // probe.
    ScriptJava java(f.dir / "jdk", "exit 0");
    EXPECT_EQ(choose_garbage_collector(*f.state, c.choice, java.java, c.major, environment(c.vars, c.hw)), c.expected)
        << c.what;
    if (c.probe_args.empty()) {
      EXPECT_TRUE(java.lines().empty()) << c.what << ": no probe";
    } else {
      // Comparing the whole list also proves that the probe ran just once, with the collector
      // flags ahead of the fixed heap and version arguments.
      EXPECT_EQ(java.lines(), std::vector<std::string>{c.probe_args}) << c.what;
    }
  }
}

// Neighbouring models pin where the line falls: Core i7-8700K is out and i7-9700K in, Ryzen 1700X
// out and 2600 in, Xeon Gold 6130 out and 6230 in. For EPYC the last digit decides, 7551 out and
// 7302 in. A name without a model number, "AMD EPYC" or an empty one, counts as not newer.
TEST(ProcessorGeneration, MarketingNames) {
  struct Case {
    const char* name;
    bool newer;
  };
  const Case cases[] = {
      {"13th Gen Intel(R) Core(TM) i9-13900K", true},
      {"Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz", true},
      {"Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz", false},
      {"Intel(R) Core(TM) i5-10400", true},
      {"Intel(R) Core(TM) i7-6700", false},
      {"Intel® Core™ i9-14900K", true},
      {"Intel(R) Core(TM) 7 150U", true},
      {"AMD Ryzen 7 1700X Eight-Core Processor", false},
      {"AMD Ryzen 5 2600", true},
      {"AMD Ryzen 9 7950X 16-Core Processor", true},
      {"AMD Ryzen Threadripper PRO 3995WX 64-Cores", true},
      {"AMD Ryzen Threadripper 1950X 16-Core Processor", false},
      {"AMD EPYC 7302 16-Core Processor", true},
      {"AMD EPYC 7551 32-Core Processor", false},
      {"Intel(R) Xeon(R) Gold 6130 CPU @ 2.10GHz", false},
      {"Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz", true},
      {"Intel(R) Xeon(R) W-2245 CPU @ 3.90GHz", true},
      {"Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", false},
      {"Intel(R) Core(TM) Ultra 7 155H", true},
      {"Apple M2", true},
      {"AMD EPYC", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_processor(c.name), c.newer) << c.name;
}

TEST(GcProbe, RealJdk17PassesZgcAndG1AndTheSecondDecisionRunsNothing) {
  const fs::path java = install::testing::kRealJdk17 / "bin" / "java";
  if (!fs::exists(java)) GTEST_SKIP() << "no JDK 17 on this machine";
  LaunchFixture f;
  EXPECT_EQ(choose_garbage_collector(*f.state, "zgc", java, 17, environment({})).label, "ZGC");
  EXPECT_EQ(choose_garbage_collector(*f.state, "g1", java, 17, environment({})).label, "G1");
  const auto cache = read_gc_probe_cache(read_file(f.state->data_dir / "runtime" / "gc-capabilities.json"));
  // ZGC and G1 are probed with different arguments, so each has its own key and entry.
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.at(gc_probe_key(java, 17, {"-XX:+UseZGC"})), true);

  // With no time left for a probe, only the cache can still say "passed".
  f.state->timeouts.gc_probe = std::chrono::milliseconds(1);
  EXPECT_EQ(choose_garbage_collector(*f.state, "zgc", java, 17, environment({})).label, "ZGC");
  // Major 21 changes the key, so the cache has no answer and a fresh probe would have to pass
  // within a millisecond.
  EXPECT_EQ(choose_garbage_collector(*f.state, "zgc", java, 21, environment({})).reason, kProbeFailedReason);
}

// Exit code 1 is a definite answer, unlike a timeout, so it is stored and the second decision
// starts nothing.
TEST(GcProbe, FailedProbeIsCachedAsFalse) {
  LaunchFixture f;
  ScriptJava java(f.dir / "jdk", "exit 1");
  EXPECT_EQ(choose_garbage_collector(*f.state, "g1", java.java, 17, environment({})).reason, kProbeFailedReason);
  // The file is compared as text, which also fixes the compact form without spaces.
  EXPECT_EQ(read_file(f.state->data_dir / "runtime" / "gc-capabilities.json"),
            "{\"entries\":{\"" + gc_probe_key(java.java, 17, {"-XX:+UseG1GC"}) + "\":false}}");
  EXPECT_EQ(choose_garbage_collector(*f.state, "g1", java.java, 17, environment({})).reason, kProbeFailedReason);
  EXPECT_EQ(java.lines().size(), 1u) << "the second decision came from the cache";
}

TEST(GcProbe, ProbeThatHangsIsKilledAndNotCached) {
  LaunchFixture f;
  f.state->timeouts.gc_probe = std::chrono::milliseconds(300);
  // exec puts sleep in the place of the shell, so there is one process to kill and no sleep is
  // left behind. The line in runs.txt is written before that.
  ScriptJava java(f.dir / "jdk", "exec sleep 30");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(choose_garbage_collector(*f.state, "zgc", java.java, 17, environment({})).reason, kProbeFailedReason);
  // Far less than the 30 seconds of the sleep, so returning in time shows that the deadline ended
  // the probe.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(fs::exists(f.state->data_dir / "runtime" / "gc-capabilities.json"));
  // Nothing was stored, so this call has to start java again; the count below shows it.
  choose_garbage_collector(*f.state, "zgc", java.java, 17, environment({}));
  EXPECT_EQ(java.lines().size(), 2u) << "the next launch probes again";
}

TEST(GcProbe, ProbeRunsWithoutTheJavaOptionVariables) {
  LaunchFixture f;
  // Set in the test process itself, from which the probe's child would normally inherit it.
  install::testing::ScopedEnv tool("JAVA_TOOL_OPTIONS", "-Dfrom=tool");
  // The script exits with 0 only when all three variables are empty or unset, so a passed probe
  // proves they were removed.
  ScriptJava java(f.dir / "jdk", "test -z \"$JAVA_TOOL_OPTIONS$JDK_JAVA_OPTIONS$_JAVA_OPTIONS\"");
  EXPECT_EQ(probe_gc_capability(java.java, {"-XX:+UseG1GC"}, f.dir.path(), std::chrono::seconds(5)),
            ProbeOutcome::passed);
  // A program that does not exist is reported as not run rather than failed, which keeps it out of
  // the cache.
  EXPECT_EQ(probe_gc_capability(f.dir / "no-java", {}, f.dir.path(), std::chrono::seconds(5)), ProbeOutcome::not_run);
}

TEST(GcProbe, CacheKeepsAtMost32EntriesDroppingTheSmallestKey) {
  LaunchFixture f;
  ScriptJava java(f.dir / "jdk", "exit 0");
  GcProbeCache full;
  // Keys k10 to k41 all have two digits, so their text order is their number order and k10 is the
  // smallest.
  for (int i = 0; i < 32; ++i) full["k" + std::to_string(10 + i)] = true;
  write_file(f.state->data_dir / "runtime" / "gc-capabilities.json", write_gc_probe_cache(full));
  choose_garbage_collector(*f.state, "g1", java.java, 17, environment({}));
  const auto cache = read_gc_probe_cache(read_file(f.state->data_dir / "runtime" / "gc-capabilities.json"));
  EXPECT_EQ(cache.size(), 32u);
  // The new key is hexadecimal and sorts before any "k". It survives because room is made before
  // it is inserted; the other way round it would be the one dropped.
  EXPECT_FALSE(cache.contains("k10"));
  EXPECT_TRUE(cache.contains("k41"));
  EXPECT_TRUE(cache.at(gc_probe_key(java.java, 17, {"-XX:+UseG1GC"})));
}

TEST(GcProbe, CacheFileSizeLimit) {
  LaunchFixture f;
  ScriptJava java(f.dir / "jdk", "exit 0");
  const auto file = f.state->data_dir / "runtime" / "gc-capabilities.json";
  // The stored answer says "failed": only a fresh probe can say "passed".
  std::string text = write_gc_probe_cache({{gc_probe_key(java.java, 17, {"-XX:+UseG1GC"}), false}});
  // Spaces after a JSON document are allowed, so the padding changes the size and nothing else. At
  // exactly 65536 bytes the file must still be read.
  text += std::string(65536 - text.size(), ' ');
  write_file(file, text);
  EXPECT_EQ(choose_garbage_collector(*f.state, "g1", java.java, 17, environment({})).reason, kProbeFailedReason);
  EXPECT_TRUE(java.lines().empty());

  // One byte over the limit the file is ignored, and the stored "failed" with it. The fresh probe
  // passes and the file is rewritten without padding, holding just the new entry.
  write_file(file, text + " ");
  EXPECT_EQ(choose_garbage_collector(*f.state, "g1", java.java, 17, environment({})).reason, kChosenReason);
  EXPECT_EQ(java.lines().size(), 1u);
  EXPECT_EQ(read_file(file), write_gc_probe_cache({{gc_probe_key(java.java, 17, {"-XX:+UseG1GC"}), true}}));
}

TEST(GcProbe, CacheFileFormat) {
  // Given as b, a and written as a, b: the output is sorted, so equal caches give equal files.
  EXPECT_EQ(write_gc_probe_cache({{"b", false}, {"a", true}}), R"({"entries":{"a":true,"b":false}})");
  EXPECT_EQ(read_gc_probe_cache(" { \"entries\" : {\"a\": true}, \"other\": 1 } ").size(), 1u);
  // A wrong type anywhere inside, or a missing closing brace, empties the whole result; no partial
  // cache is returned.
  for (const char* empty : {"", "[]", "{}", R"({"entries":[]})", R"({"entries":{"a":1}})", R"({"entries":{"a":true})"})
    EXPECT_TRUE(read_gc_probe_cache(empty).empty()) << empty;
}

TEST(GcProbe, KeyFollowsTheJavaFile) {
  LaunchFixture f;
  ScriptJava java(f.dir / "jdk", "exit 0");
  const auto key = gc_probe_key(java.java, 17, {"-XX:+UseZGC"});
  // A SHA-256 digest is 32 bytes, written as 64 hexadecimal digits.
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key, gc_probe_key(java.java, 17, {"-XX:+UseZGC"}));
  EXPECT_NE(key, gc_probe_key(java.java, 21, {"-XX:+UseZGC"}));
  EXPECT_NE(key, gc_probe_key(java.java, 17, {"-XX:+UseZGC", "-XX:+ZGenerational"}));
  // Same path, other content: the size changes, which is enough for a new key, so a replaced Java
  // gets probed again.
  write_script(java.java, "exit 0 # changed");
  // A file that cannot be read counts as time 0 and size 0.
  EXPECT_EQ(gc_probe_key("/nonexistent/java", 17, {"-XX:+UseZGC", "a\\b\"c"}),
            "06ad044d49c6cc9bb78e86956e4ce9afb40f2544e7957d441f85d5bdcac56195");
  EXPECT_NE(key, gc_probe_key(java.java, 17, {"-XX:+UseZGC"}));
}

}  // namespace
}  // namespace quendari::launch
