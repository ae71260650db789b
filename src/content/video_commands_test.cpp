/*
 * Checks the tier estimate, the preset answer and the saving of video values, comparing exact
 * JSON, file text and error messages. The preset tests pass memory figures and core counts by
 * hand, so their results do not depend on the machine running them. The saving tests go through
 * the JSON command with a fixture that owns an instance and fixes the display rate at 144. They
 * then read back options.txt and the record under video-defaults, which a later launch compares
 * with maxFps.
 */
#include "content/video_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "content/option_files.hpp"
#include "platform/headless_app.hpp"
#include "platform/system_facts.hpp"

namespace quendari::content {
namespace {

namespace fs = std::filesystem;

using nlohmann::json;
using testing::ContentInstance;
using testing::read_file;
using testing::write_file;

// The cases sit on both sides of the limits: 16384 MB with 8 cores gives tier 2, 16383 MB gives 1,
// and 8191 MB with 4 cores gives 0. The weaker figure decides, so 65536 MB with 2 cores is still
// 0, and "warning" or "critical" pressure gives 0 even with plenty of both.
TEST(VideoPresets, TierFollowsMemoryPressureAndThreads) {
  struct Case {
    std::uint64_t total_mb;
    std::string pressure;
    unsigned cores;
    int tier;
  };
  const Case cases[] = {
      {16384, "normal", 8, 2}, {16383, "normal", 8, 1}, {16384, "warning", 8, 0}, {8192, "normal", 4, 1},
      {8191, "normal", 4, 0},  {65536, "normal", 2, 0}, {65536, "critical", 32, 0}, {65536, "normal", 7, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(machine_tier({c.total_mb, 1000, c.pressure}, c.cores), c.tier) << c.total_mb << " " << c.cores;
  }
}

// Comparing dumped text fixes the key order and the preset order as well as the values.
TEST(VideoPresets, AnswerCarriesTheTierDistancesInPresetOrder) {
  auto answer = video_presets_answer({16384, 9000, "normal"}, 8);
  EXPECT_EQ(answer["memory"].dump(), R"({"total_mb":16384,"available_mb":9000,"pressure":"normal"})");
  EXPECT_EQ(answer["cores"], 8);
  EXPECT_EQ(answer["presets"].dump(),
            R"([{"id":"smooth","name":"流畅","description":"优先帧率，降低视距与画质负担。","fov":70,"render_distance":8,"simulation_distance":6,"brightness":70},)"
            R"({"id":"balanced","name":"均衡","description":"兼顾帧率、视距与画质。","fov":70,"render_distance":12,"simulation_distance":8,"brightness":70},)"
            R"({"id":"performance","name":"性能","description":"使用更多硬件资源，提升视距与画质。","fov":70,"render_distance":20,"simulation_distance":10,"brightness":70}])");
  // No thread count reported counts as two threads: the weakest tier.
  auto weak = video_presets_answer({65536, 60000, "normal"}, 0);
  EXPECT_EQ(weak["cores"], 2);
  // Index 1 is "balanced": its render distance is 12 on the strong machine above and 6 here,
  // although this one has far more memory.
  EXPECT_EQ(weak["presets"][1]["render_distance"], 6);
}

// The refresh-rate source outlives a single test, so TearDown clears what SetUp installed;
// otherwise later tests would see 144 Hz.
class VideoSave : public ::testing::Test {
 protected:
  std::unique_ptr<ContentInstance> inst = std::make_unique<ContentInstance>();
  platform::HeadlessApp app;

  // Replaces the whole instance. The path helpers and save() go through inst on each call, so they
  // follow the new one; a path kept from before would not.
  void use_version(const std::string& game) {
    inst = std::make_unique<ContentInstance>(testing::fabric_libraries(), "Fabric", game);
  }
  fs::path options() const { return inst->game_dir() / "options.txt"; }
  fs::path record() const { return inst->state->data_dir / "video-defaults/inst.json"; }
  // A null preset is left out of the arguments, so it stands for a missing key. An empty string is
  // still sent as a name.
  Result<nlohmann::ordered_json> save(const json& video, const json& preset = nullptr) {
    state::AppContext ctx{app, inst->state};
    json args{{"id", "inst"}, {"video", video}};
    if (!preset.is_null()) args["preset"] = preset;
    return video_save_settings_command(ctx, args);
  }
  void SetUp() override { platform::set_refresh_rate_source([] { return std::optional<std::uint32_t>(144); }); }
  void TearDown() override { platform::set_refresh_rate_source({}); }
};

// Without a simulation distance the key is sent as an explicit null, not omitted.
json video(std::uint32_t fov, std::uint32_t render, std::uint32_t brightness, json simulation = nullptr) {
  return {{"fov", fov}, {"render_distance", render}, {"brightness", brightness}, {"simulation_distance", simulation}};
}

TEST_F(VideoSave, WithoutPresetWritesOnlyTheVideoValues) {
  write_file(options(), "lang:zh_cn\r\nfov:0\r\n");
  ASSERT_TRUE(save(video(71, 12, 33)));
  // The file's CRLF endings come back as LF and the unrelated lang line survives. The fov is
  // stored as (71 - 70) / 40 = 0.025 and brightness 33 as gamma 0.33; the null simulation distance
  // is written as 8.
  EXPECT_EQ(read_file(options()), "lang:zh_cn\nfov:0.025\nrenderDistance:12\ngamma:0.33\nsimulationDistance:8\n");
  ASSERT_TRUE(save(video(90, 2, 100, 20)));
  EXPECT_EQ(read_file(options()), "lang:zh_cn\nfov:0.5\nrenderDistance:2\ngamma:1\nsimulationDistance:20\n");
  // Without a preset maxFps is not written, so no ownership record may appear either.
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(VideoSave, RangeIsCheckedBeforeThePresetName) {
  write_file(options(), "fov:0\n");
  // Each entry has one value just outside its range. There is no case below 0 for brightness,
  // because the helper takes unsigned numbers.
  const json bad[] = {video(29, 8, 50), video(111, 8, 50), video(70, 1, 50),     video(70, 33, 50),
                      video(70, 8, 101), video(70, 8, 50, 4), video(70, 8, 50, 33)};
  for (const auto& v : bad) {
    EXPECT_EQ(save(v, "balanced").error(), "视频设置超出可用范围。") << v.dump();
    // The misspelt preset must still give the range error, which proves the order of the two
    // checks.
    EXPECT_EQ(save(v, "Balanced").error(), "视频设置超出可用范围。") << v.dump();
  }
  // With valid values the name is reached: it is case-sensitive, and an empty one is unknown
  // rather than no preset.
  for (const char* preset : {"Balanced", ""}) EXPECT_EQ(save(video(70, 8, 50), preset).error(), "未知的视频预设");
  EXPECT_EQ(read_file(options()), "fov:0\n");
  EXPECT_FALSE(fs::exists(record()));
}

// The same request gives different lines per version: 1.12.2 gets no graphicsMode, 1.16.5 adds it,
// and 1.20.1 also writes simulationDistance and quotes the renderClouds value.
TEST_F(VideoSave, PresetEntriesFollowTheGameVersion) {
  struct Case {
    std::string game, tail;
  };
  const Case cases[] = {
      {"1.12.2", "fancyGraphics:true\nao:1\nparticles:1\nmipmapLevels:2\nenableVsync:false\nmaxFps:144\nrenderClouds:fast\n"},
      {"1.16.5",
       "fancyGraphics:true\nao:1\nparticles:1\nmipmapLevels:2\nenableVsync:false\nmaxFps:144\ngraphicsMode:1\nrenderClouds:fast\n"},
      {"1.20.1",
       "simulationDistance:8\nfancyGraphics:true\nao:1\nparticles:1\nmipmapLevels:2\nenableVsync:false\nmaxFps:144\n"
       "graphicsMode:1\nrenderClouds:\"fast\"\n"},
  };
  for (const auto& c : cases) {
    // A new instance per case keeps lines written for the previous version out of the comparison.
    use_version(c.game);
    ASSERT_TRUE(save(video(70, 10, 50, 8), "balanced")) << c.game;
    EXPECT_EQ(read_file(options()), "fov:0\nrenderDistance:10\ngamma:0.5\n" + c.tail) << c.game;
    EXPECT_EQ(read_file(record()), R"({"fps":144})");
  }
}

// The request asks for 12, but the preset's own entry is 5 and wins. The line also stands last,
// where light_video_entries places that key.
TEST_F(VideoSave, DefaultsPresetReplacesTheUsersSimulationDistance) {
  ASSERT_TRUE(save(video(70, 10, 50, 12), "defaults"));
  EXPECT_EQ(read_file(options()),
            "fov:0\nrenderDistance:10\ngamma:0.5\nmaxFps:144\nfancyGraphics:false\nparticles:1\nrenderClouds:\"fast\"\n"
            "enableVsync:false\ngraphicsMode:0\nsimulationDistance:5\n");
}

TEST_F(VideoSave, FailingOwnershipWriteFailsNothing) {
  // A non-empty folder at the record's path makes its write fail, while options.txt can still be
  // written.
  fs::create_directories(record() / "occupied");
  ASSERT_TRUE(save(video(70, 10, 50), "smooth"));
  EXPECT_EQ(option_line_value(read_file(options()), "maxFps"), "144");
}

TEST_F(VideoSave, ArgumentsAndInstanceErrors) {
  state::AppContext ctx{app, inst->state};
  EXPECT_EQ(video_save_settings_command(ctx, json{{"id", "inst"}}).error(),
            "command video_save_settings missing required key video");
  // The required fields are looked up in a fixed order, so with only fov present render_distance
  // is the one reported.
  EXPECT_EQ(video_save_settings_command(ctx, json{{"id", "inst"}, {"video", {{"fov", 70}}}}).error(),
            "invalid args `video` for command `video_save_settings`: missing field `render_distance`");
  EXPECT_EQ(video_save_settings_command(ctx, json{{"id", "nope"}, {"video", video(70, 8, 50)}}).error(),
            "找不到这个实例，请刷新列表。");
  (*inst->state->processes.lock())->emplace("inst", state::RunningGame{"inst", 7});
  // The entry just added under this instance's id marks its game as running, and that alone makes
  // an otherwise valid save fail.
  EXPECT_EQ(save(video(70, 8, 50)).error(), "请先在游戏中保存并退出，再修改实例文件。");
}

}  // namespace
}  // namespace quendari::content
