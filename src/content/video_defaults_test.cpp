/*
 * Runs the launch step against a real options.txt and ownership record, and checks who controls
 * maxFps after each change. The fixture passes the file's current text to the step, as a launch
 * would, so consecutive launches build on each other's results. Other tests cover the display
 * rate, the entries per version and the accepted record forms. Write failures are provoked by a
 * folder in the record's place or by an injected fault, which the fixture clears afterwards.
 */
#include "content/video_defaults.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "content/content_test_support.hpp"
#include "platform/system_facts.hpp"
#include "state/atomic_write_faults.hpp"

namespace quendari::content {
namespace {

namespace fs = std::filesystem;

using testing::ContentInstance;
using testing::read_file;
using testing::write_file;

struct LaunchVideoDefaults : ::testing::Test {
  ContentInstance inst;
  fs::path options() const { return inst.game_dir() / "options.txt"; }
  fs::path record() const { return inst.state->data_dir / "video-defaults/inst.json"; }
  std::string text() const { return read_file(options()); }
  // The text is read afresh on each call, so edits made between two launches are seen.
  void launch(std::uint32_t rate, const std::string& version = "1.20.1") {
    ASSERT_TRUE(apply_launch_video_defaults(*inst.state, inst.instance, text(), version, rate));
  }
  // Both settings live outside the fixture; left in place they would change the rate or break
  // writes in later tests.
  void TearDown() override {
    platform::set_refresh_rate_source({});
    state::inject_atomic_write_fault(state::AtomicWriteStep::none, 0);
  }
};

TEST_F(LaunchVideoDefaults, MaxFpsFollowsTheDisplayUntilTheUserTakesItOver) {
  launch(144);
  EXPECT_EQ(text(),
            "maxFps:144\nfancyGraphics:false\nparticles:1\nrenderClouds:\"fast\"\nenableVsync:false\ngraphicsMode:0\n"
            "simulationDistance:5\n");
  EXPECT_EQ(read_file(record()), R"({"fps":144})");

  // Unchanged display: nothing to write, the record stays.
  const auto before = fs::last_write_time(options());
  launch(144);
  // The unchanged write time shows that the rewrite was skipped, which comparing the text alone
  // could not.
  EXPECT_EQ(fs::last_write_time(options()), before);

  // The user sets 60: kept, and the launcher gives maxFps up.
  write_file(options(), "maxFps:60\nfancyGraphics:true\n");
  launch(144);
  // The file says 60 and the record 144, so the value is the user's. fancyGraphics is already
  // there, which also keeps graphicsMode out; the remaining missing keys are added.
  EXPECT_EQ(text(), "maxFps:60\nfancyGraphics:true\nparticles:1\nrenderClouds:\"fast\"\nenableVsync:false\nsimulationDistance:5\n");
  EXPECT_EQ(read_file(record()), R"({"fps":null})");
  const auto given_up = fs::last_write_time(record());
  launch(144);
  EXPECT_EQ(option_line_value(text(), "maxFps"), "60");
  // The record was already null, so this launch must not write it again.
  EXPECT_EQ(fs::last_write_time(record()), given_up);

  // Removing the line hands it back.
  write_file(options(), "fancyGraphics:true\n");
  launch(75);
  // An absent line counts as owned even with a null record, so the 75 Hz rate is written and
  // recorded.
  EXPECT_EQ(option_line_value(text(), "maxFps"), "75");
  EXPECT_EQ(read_file(record()), R"({"fps":75})");
}

// After the first launch file and record both hold 60; that match is what allows the second launch
// to replace it with 144.
TEST_F(LaunchVideoDefaults, OwnedValueFollowsARefreshChange) {
  launch(60);
  launch(144);
  EXPECT_EQ(option_line_value(text(), "maxFps"), "144");
  EXPECT_EQ(read_file(record()), R"({"fps":144})");
}

TEST_F(LaunchVideoDefaults, UnreadableOrUnrecordedValuesAreNotOwned) {
  // "fast" is no number, and "144" equals the display rate but has no record. Equality with the
  // display alone must not make the value owned.
  for (const char* value : {"fast", "144"}) {
    write_file(options(), std::string("maxFps:") + value + "\n");
    fs::remove(record());
    launch(144);
    EXPECT_EQ(option_line_value(text(), "maxFps"), value);
    EXPECT_FALSE(fs::exists(record()));
  }
  // An oversized or broken record counts as none.
  write_file(options(), "maxFps:144\n");
  // The record is valid JSON with a matching fps, but at 270 bytes it exceeds the limit of 256. If
  // it were accepted, the launch at 120 would replace the 144.
  write_file(record(), R"({"fps":144,"pad":")" + std::string(250, 'x') + "\"}");
  launch(120);
  EXPECT_EQ(option_line_value(text(), "maxFps"), "144");
}

TEST_F(LaunchVideoDefaults, AnyGraphicsKeyKeepsTheWholeGroupOut) {
  write_file(options(), "graphicsMode:2\n");
  // Version 26.1 would otherwise receive all three graphics keys, so it shows that a single
  // existing one blocks the other two.
  launch(60, "26.1");
  EXPECT_FALSE(has_option_line(text(), "fancyGraphics"));
  EXPECT_FALSE(has_option_line(text(), "graphicsPreset"));
  EXPECT_EQ(option_line_value(text(), "graphicsMode"), "2");
}

// A rate outside the range is replaced by 60 rather than clamped to the nearest limit, and having
// no source gives 60 as well.
TEST_F(LaunchVideoDefaults, DisplayRatesOutsideTenToAThousandCountAsSixty) {
  for (std::uint32_t reported : {5u, 2000u}) {
    platform::set_refresh_rate_source([=] { return std::optional<std::uint32_t>(reported); });
    EXPECT_EQ(display_refresh_rate(), 60u);
  }
  platform::set_refresh_rate_source([] { return std::optional<std::uint32_t>(144); });
  EXPECT_EQ(display_refresh_rate(), 144u);
  platform::set_refresh_rate_source({});
  EXPECT_EQ(display_refresh_rate(), 60u);
}

TEST_F(LaunchVideoDefaults, FailedRecordWriteDoesNotFailTheLaunch) {
  fs::create_directories(record() / "occupied");  // a folder where the record goes: its write fails
  // maxFps is in the file although the record could not be stored, because options.txt is written
  // first and the record's failure is ignored.
  ASSERT_TRUE(apply_launch_video_defaults(*inst.state, inst.instance, "", "1.20.1", 144));
  EXPECT_EQ(option_line_value(text(), "maxFps"), "144");
  EXPECT_TRUE(fs::is_directory(record()));
}

TEST_F(LaunchVideoDefaults, FailedOptionsRewriteIsTheLaunchError) {
  // The fault strikes at the rename step of the atomic write, so no options.txt appears. The
  // launch step returns at that point, which is why no record exists either.
  state::inject_atomic_write_fault(state::AtomicWriteStep::rename, EIO);
  EXPECT_FALSE(apply_launch_video_defaults(*inst.state, inst.instance, "", "1.20.1", 144));
  state::inject_atomic_write_fault(state::AtomicWriteStep::none, 0);
  EXPECT_FALSE(fs::exists(options()));
  EXPECT_FALSE(fs::exists(record()));
}

TEST(LightVideoEntries, FollowTheGameVersion) {
  auto keys = [](std::string_view version) {
    std::string out;
    // A rate of 5000 makes the upper clamp visible as maxFps=1000 in each expected string.
    for (const auto& [key, value] : light_video_entries(version, 5000)) out += key + "=" + value + ";";
    return out;
  };
  // Before 1.8 "fast" clouds are spelled "true" and a separate clouds entry is added; 1.12.2 has
  // neither change.
  EXPECT_EQ(keys("1.7.10"), "maxFps=1000;fancyGraphics=false;particles=1;renderClouds=true;enableVsync=false;clouds=true;");
  EXPECT_EQ(keys("1.12.2"), "maxFps=1000;fancyGraphics=false;particles=1;renderClouds=fast;enableVsync=false;");
  EXPECT_EQ(keys("1.16.5"),
            "maxFps=1000;fancyGraphics=false;particles=1;renderClouds=fast;enableVsync=false;graphicsMode=0;");
  EXPECT_EQ(keys("26.1"),
            "maxFps=1000;fancyGraphics=false;particles=1;renderClouds=\"fast\";enableVsync=false;graphicsMode=0;"
            "graphicsPreset=\"fast\";simulationDistance=5;");
}

TEST(VideoOwnership, RecordForms) {
  EXPECT_EQ(default_video_fps(R"({"fps":60})")->fps, 60u);
  EXPECT_EQ(default_video_fps(R"({"fps":null})")->fps, std::nullopt);
  // A missing fps reads like a null one: a valid record that owns nothing. The three forms below
  // are errors instead.
  EXPECT_EQ(default_video_fps(R"({"other":1})")->fps, std::nullopt);
  EXPECT_FALSE(default_video_fps(R"({"fps":"60"})"));
  EXPECT_FALSE(default_video_fps("[60]"));
  EXPECT_FALSE(default_video_fps("{"));
}

}  // namespace
}  // namespace quendari::content
