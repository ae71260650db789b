/*
 * Covers the conversions of the video values in both directions with tables of inputs and exact
 * results. Text from options.txt goes through reading, defaults and clamping, first from strings
 * and then from a real game folder. The command argument is decoded from JSON and its error texts
 * are compared word for word. Number spelling and version rules are tested on their own, since the
 * saved lines depend on them.
 */
#include "content/video_settings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "content/option_files.hpp"
#include "content/version_names.hpp"

namespace quendari::content {
namespace {

namespace fs = std::filesystem;

TEST(VideoSettings, ReadsAndClampsStoredValues) {
  struct Case {
    std::string text;
    bool simulation;
    Video expected;
  };
  // Expected values are in field order: fov, render distance, simulation distance, brightness.
  // Each stored line changes one field, so the other three show the defaults.
  const Case cases[] = {
      {"", true, {70, 8, 5, 50}},
      {"", false, {70, 8, std::nullopt, 50}},
      {"fov:0.5\n", true, {90, 8, 5, 50}},
      {"fov:1\n", true, {110, 8, 5, 50}},
      {"fov:-1\n", true, {30, 8, 5, 50}},
      {"fov:95\n", true, {95, 8, 5, 50}},
      {"fov:120\n", true, {110, 8, 5, 50}},
      {"fov:0.0125\n", true, {71, 8, 5, 50}},   // 70.5: halves away from zero
      {"fov:abc\n", true, {70, 8, 5, 50}},
      {"renderDistance:1\n", true, {70, 2, 5, 50}},
      {"renderDistance:64\n", true, {70, 32, 5, 50}},
      {"renderDistance:+12\n", true, {70, 12, 5, 50}},
      {"renderDistance:far\n", true, {70, 8, 5, 50}},
      {"simulationDistance:3\n", true, {70, 8, 5, 50}},
      {"simulationDistance:40\n", true, {70, 8, 32, 50}},
      {"simulationDistance:12\n", false, {70, 8, std::nullopt, 50}},
      {"gamma:1.5\n", true, {70, 8, 5, 100}},
      {"gamma:0.335\n", true, {70, 8, 5, 34}},
      {"gamma:-2\n", true, {70, 8, 5, 0}},
      {"gamma:nan\n", true, {70, 8, 5, 50}},
  };
  for (const auto& c : cases) EXPECT_EQ(video_from_options_text(c.text, c.simulation), c.expected) << c.text;
}

TEST(VideoSettings, ReadsTheGameFolderAndPassesReadFailures) {
  testing::ContentInstance inst;
  // With no options.txt in the folder the read succeeds and gives the defaults.
  EXPECT_EQ(read_video_settings(inst.game_dir(), true), (Video{70, 8, 5, 50}));
  testing::write_file(inst.game_dir() / "options.txt", "fov:0.5\r\ngamma:0.33\r\n");
  // The CRLF endings must not spoil the numbers: 0.5 still reads as 90 and 0.33 as 33.
  EXPECT_EQ(read_video_settings(inst.game_dir(), false), (Video{90, 8, std::nullopt, 33}));
  // One byte over the limit has to surface as an error instead of falling back to defaults.
  testing::write_file(inst.game_dir() / "options.txt", std::string(kConfigMaxBytes + 1, 'x'));
  EXPECT_EQ(read_video_settings(inst.game_dir(), true).error(), kConfigTooLarge);
}

TEST(VideoSettings, NumbersAreShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    std::string text;
  };
  // Most inputs repeat the arithmetic used for saving, such as (71 - 70) / 40 for a fov of 71.
  // 1e-7 is there because its shortest general form would use an exponent.
  const Case cases[] = {
      {(90.0 - 70) / 40, "0.5"}, {(71.0 - 70) / 40, "0.025"}, {(70.0 - 70) / 40, "0"}, {(110.0 - 70) / 40, "1"},
      {(30.0 - 70) / 40, "-1"},  {33.0 / 100, "0.33"},        {100.0 / 100, "1"},     {1.0 / 100, "0.01"},
      {1e-7, "0.0000001"},       {12, "12"},
  };
  for (const auto& c : cases) EXPECT_EQ(option_number_text(c.value), c.text);
}

TEST(VideoSettings, OptionValuesFollowTheGameVersion) {
  struct Case {
    std::string version, value, expected;
  };
  // The cases surround each change: 1.18.2 stays plain while 1.19 is quoted, 21w37a is plain while
  // 22w11a is quoted, and "fast" becomes "true" for 1.7.10 but not for 1.8.9.
  const Case cases[] = {
      {"1.20.1", "fast", "\"fast\""}, {"22w11a", "fast", "\"fast\""}, {"1.18.2", "fast", "fast"},
      {"1.7.10", "fast", "true"},     {"1.7.10", "false", "false"},   {"1.8.9", "fast", "fast"},
      {"26.1", "true", "\"true\""},   {"1.19", "false", "\"false\""}, {"21w37a", "fast", "fast"},
  };
  for (const auto& c : cases) EXPECT_EQ(video_option_value(c.version, c.value), c.expected) << c.version;
}

TEST(VideoSettings, DottedMinorVersion) {
  struct Case {
    std::string version;
    std::optional<std::uint32_t> minor;
  };
  // The part after "1." must be a whole number up to the next dot, so "1.16-pre1" gives none,
  // while a plus sign as in "1.+7" is tolerated. 26.1 gives none because it does not start with 1.
  const Case cases[] = {{"1.15.2", 15}, {"1.16", 16}, {"1.16-pre1", std::nullopt}, {"26.1", std::nullopt},
                        {"1.+7", 7},    {"1.", std::nullopt}, {"1", std::nullopt}, {"21w37a", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(dotted_minor_version(c.version), c.minor) << c.version;
}

TEST(VideoSettings, VideoArgumentDecoding) {
  using nlohmann::json;
  auto video = video_from_value(json::parse(R"({"fov":90,"render_distance":12,"brightness":40,"extra":1})"));
  ASSERT_TRUE(video);
  // The extra key is ignored, and the absent simulation distance becomes none, not the struct's
  // default of 5.
  EXPECT_EQ(*video, (Video{90, 12, std::nullopt, 40}));
  EXPECT_EQ(video_from_value(json::parse(R"({"fov":90,"render_distance":12,"brightness":40,"simulation_distance":null})"))
                ->simulation_distance,
            std::nullopt);
  EXPECT_EQ(video_from_value(json::parse(R"({"fov":90,"render_distance":12,"brightness":40,"simulation_distance":9})"))
                ->simulation_distance,
            9u);
  EXPECT_EQ(video_from_value(json::parse(R"({"fov":90,"brightness":40})")).error(), "missing field `render_distance`");
  // A negative integer is reported as a wrong value, while 1.5 below is a wrong type; the two
  // texts come from different checks.
  EXPECT_EQ(video_from_value(json::parse(R"({"fov":-1,"render_distance":12,"brightness":40})")).error(),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(video_from_value(json::parse(R"({"fov":1.5,"render_distance":12,"brightness":40})")).error(),
            "invalid type: floating point `1.5`, expected u32");
  // The dump fixes the key order, and an absent simulation distance is written as null rather than
  // dropped.
  EXPECT_EQ(video_to_value({90, 12, std::nullopt, 40}).dump(),
            R"({"fov":90,"render_distance":12,"simulation_distance":null,"brightness":40})");
}

}  // namespace
}  // namespace quendari::content
