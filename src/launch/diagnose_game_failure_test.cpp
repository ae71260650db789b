/*
 * Writes logs and crash reports into a temporary instance, calls diagnose_game_failure and checks
 * whether a record comes back and what it says. The files have to be on disk before the call,
 * since the diagnosis reads them there. Some expected texts are taken from the rule table and
 * others are spelled out here, so rewording or reordering a rule can mean changing this code too.
 */
#include "launch/diagnose_game_failure.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "launch/diagnosis_rules.hpp"
#include "launch/launch_runtime.hpp"
#include "launch/launch_test_support.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Raises every second byte if it is a to z, so "java heap" becomes "JaVa hEaP". The bytes of
// multi-byte UTF-8 characters lie outside that range and pass unchanged.
std::string mixed_case(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); i += 2)
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  return out;
}

// Sets access and modification time alike, split into whole seconds and nanoseconds: 1,234 ms
// becomes 1 s and 234,000,000 ns.
void set_mtime_millis(const fs::path& path, std::uint64_t millis) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(millis / 1000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(millis % 1000) * 1'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct Diagnosis : ::testing::Test {
  testing::LaunchFixture f;
  fs::path game = f.dir / "game";
  Diagnosis() { register_runtime(*f.app); }
  // The default started_at is one millisecond after the epoch, so files a test has just written
  // count as belonging to this run.
  std::optional<GameErrorRecord> run(bool exited, int code, std::optional<std::string> error = std::nullopt,
                                     std::uint64_t started_at = 1) {
    return diagnose_game_failure(*f.app, *f.state, {"inst", started_at, exited, code, std::move(error)});
  }
};

TEST_F(Diagnosis, EveryRuleFindsItsNeedleInAnyLetterCase) {
  const auto rules = diagnosis_rules();
  // Guards the loops below, which would pass without a single check if the table were empty.
  ASSERT_EQ(rules.size(), 15u);
  for (const auto& rule : rules) {
    for (auto needle : rule.needles) {
      const std::string line = "[12:00:00] [main/ERROR]: " + mixed_case(needle) + " at somewhere";
      // The CRLF line ends check that no carriage return gets into the evidence, the neighbouring
      // lines that only the matching one is quoted.
      write_file(game / "logs" / "latest.log", "first line\r\n" + line + "\r\nlast line\n");
      auto record = run(true, 1);
      ASSERT_TRUE(record) << needle;
      ASSERT_FALSE(record->findings.empty()) << needle;
      // Being first means that no earlier rule matches this line, so a broad new needle near the
      // top of the table breaks the test here.
      EXPECT_EQ(record->findings[0].title, rule.title) << needle;
      // The evidence keeps the letter case of the log, although the rules compare lower-cased
      // lines.
      EXPECT_EQ(record->findings[0].evidence, "logs/latest.log：" + line) << needle;
      EXPECT_EQ(record->suggestions[0], rule.suggestion) << needle;
      EXPECT_EQ(record->summary, std::string(rule.title) + "。" + std::string(rule.detail));
      EXPECT_EQ(record->title, kTitleAbnormalEnd);
    }
  }
}

TEST_F(Diagnosis, OneLineGivesRulesTenAndElevenAndEvidenceIsCut) {
  // 68 characters stand before the padding, 468 in all, so the cut at 260 leaves 192 of the z's.
  // The file name in front of the evidence is not counted.
  const std::string line = "Exception: java.lang.NoClassDefFoundError: org/lwjgl/LWJGLException " + std::string(400, 'z');
  write_file(game / "logs" / "latest.log", line + "\n");
  auto record = run(true, 1);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->findings.size(), 2u);
  EXPECT_EQ(record->findings[0].title, "旧版图形运行依赖缺失");
  EXPECT_EQ(record->findings[1].title, "缺少启动类或运行依赖");
  EXPECT_EQ(record->findings[1].evidence, "logs/latest.log：" + line.substr(0, 260));
}

TEST_F(Diagnosis, FourMatchingRulesGiveTheFirstThreeInTableOrder) {
  // The log holds the causes in the reverse of table order, so the result shows that the table
  // decides. The disk space match is the fourth and falls away.
  write_file(game / "logs" / "latest.log",
             "no space left on device\nUnsatisfiedLinkError\njava.lang.OutOfMemoryError: Java heap space\n"
             "UnsupportedClassVersionError\n");
  auto record = run(true, 1);
  ASSERT_TRUE(record);
  std::vector<std::string> titles, suggestions;
  for (auto& finding : record->findings) titles.push_back(finding.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Java 版本不匹配", "游戏内存不足", "本地库或处理器架构不匹配"}));
  const auto rules = diagnosis_rules();
  EXPECT_EQ(record->suggestions, (std::vector<std::string>{std::string(rules[0].suggestion),
                                                           std::string(rules[1].suggestion),
                                                           std::string(rules[8].suggestion)}));
}

TEST_F(Diagnosis, LaunchErrors) {
  // No exit was seen, so the 0 passed as exit code is ignored and the record has no code.
  auto java = run(false, 0, "JAVA 下载失败：来源不可用");
  ASSERT_TRUE(java);
  EXPECT_EQ(java->title, kTitleLaunchFailed);
  EXPECT_FALSE(java->code.has_value());
  ASSERT_EQ(java->findings.size(), 1u);
  EXPECT_EQ(java->findings[0].title, "Java 下载或安装未完成");
  EXPECT_EQ(java->findings[0].evidence, "启动器检查：JAVA 下载失败：来源不可用");

  // The limit of 700 counts characters: the four Chinese ones take 12 bytes but count as 4, which
  // leaves room for 696 of the 800 e's. The prefix comes on top, and the log excerpt keeps the
  // full text.
  const std::string long_error = "校验失败" + std::string(800, 'e');
  auto other = run(false, 0, long_error);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->findings.empty());
  EXPECT_EQ(other->summary, "启动检查未通过：校验失败" + std::string(696, 'e'));
  EXPECT_EQ(other->suggestions, (std::vector<std::string>{std::string(kNoMatchSuggestion)}));
  ASSERT_FALSE(other->logs.empty());
  EXPECT_EQ(other->logs[0].file, "启动器检查");
  EXPECT_EQ(other->logs[0].text, long_error);
}

TEST_F(Diagnosis, ACleanEndIsNothingUnlessThisRunLeftACrashReport) {
  write_file(game / "logs" / "latest.log", "fine\n");
  EXPECT_FALSE(run(true, 0));

  const auto old_report = game / "crash-reports" / "crash-old.txt";
  write_file(old_report, "old crash\n");
  // 1,000 s after the epoch, against a start at 2,000 s. The new report below keeps its real write
  // time, far later than both.
  set_mtime_millis(old_report, 1'000'000);
  EXPECT_FALSE(run(true, 0, std::nullopt, 2'000'000)) << "a report from before the launch is no evidence";

  write_file(game / "crash-reports" / "crash-new.txt", "---- Minecraft Crash Report ----\n");
  auto record = run(true, 0, std::nullopt, 2'000'000);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->code, 0);
  EXPECT_EQ(record->title, kTitleAbnormalEnd);
  EXPECT_EQ(record->summary, kNoMatchSummary);
  std::vector<std::string> files;
  for (auto& log : record->logs) files.push_back(log.file);
  EXPECT_EQ(files, (std::vector<std::string>{"logs/latest.log", "crash-reports/crash-new.txt"}));
}

TEST_F(Diagnosis, ExcerptsAreBoundedRedactedAndShortened) {
  // With the closing line this is one byte short of 1 MiB, of which the last 12,288 bytes are
  // kept.
  std::string big(1024 * 1024 - 20, 'a');
  big += "\nthe very end line\n";
  write_file(game / "logs" / "latest.log", big);
  // Of these 40,000 bytes, 8,192 stay at each end and the 23,616 between them give way to the
  // marker.
  std::string crash = std::string(20000, 'h') + std::string(20000, 't');
  write_file(game / "crash-reports" / "crash-1.txt", crash);
  const char* old_home = std::getenv("HOME");
  const std::string home = (f.dir / "home").string();
  ::setenv("HOME", home.c_str(), 1);
  write_file(game / "logs" / "debug.log",
             "args: --accessToken eyJabc.def.ghi --username x\nopened " + home + "/saves/world\n");
  auto record = run(true, 1);
  // An earlier HOME goes back before the ASSERTs, since a failing one leaves the test at once.
  if (old_home) ::setenv("HOME", old_home, 1);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->logs.size(), 3u);
  EXPECT_EQ(record->logs[0].text, big.substr(big.size() - 12288));
  EXPECT_EQ(record->logs[1].text,
            "args: [REDACTED_CREDENTIAL] --username x\nopened ~/saves/world\n");
  EXPECT_EQ(record->logs[2].file, "crash-reports/crash-1.txt");
  EXPECT_EQ(record->logs[2].text, std::string(8192, 'h') + "\n[...middle omitted...]\n" + std::string(8192, 't'));
}

TEST_F(Diagnosis, BeyondSevenSourcesTheLastAreDropped) {
  write_file(game / "logs" / "latest.log", "l\n");
  write_file(game / "logs" / "debug.log", "d\n");
  write_file(game / "crash-reports" / "a.txt", "a\n");
  write_file(game / "crash-reports" / "b.txt", "b\n");
  write_file(game / "hs_err_pid1.log", "h\n");
  write_file(f.state->data_dir / "hs_err_pid2.log", "h\n");
  // Seven sources so far: the launch error, two logs, two crash reports and two hs_err files. The
  // run log added next is the eighth.
  auto record = run(false, 0, "失败");
  ASSERT_TRUE(record);
  write_file(f.state->data_dir / "logs" / "inst.log", "run\n");
  record = run(false, 0, "失败");
  ASSERT_TRUE(record);
  ASSERT_EQ(record->logs.size(), 7u);
  EXPECT_EQ(record->logs[0].file, "启动器检查");
  EXPECT_EQ(record->logs[5].file, "hs_err_pid1.log");
  EXPECT_EQ(record->logs[6].file, "hs_err_pid2.log");  // the run log is the one dropped
}

TEST_F(Diagnosis, AStopRequestIsConsumedOnce) {
  write_file(game / "logs" / "latest.log", "x\n");
  (*f.app->state<LaunchRuntime>()->stop_requests.lock())->insert("inst");
  // 143 is 128 plus SIGTERM's 15. The first call uses up the request, so the same end counts as a
  // failure the second time.
  EXPECT_FALSE(run(true, 143));
  EXPECT_TRUE(run(true, 143));
}

TEST_F(Diagnosis, AnUnknownInstanceGivesNothing) {
  EXPECT_FALSE(diagnose_game_failure(*f.app, *f.state, {"nobody", 1, true, 1, std::nullopt}));
}

}  // namespace
}  // namespace quendari::launch
