/*
 * Checks how a locale becomes a game language code, how old versions spell it, and what ends up in
 * options.txt. The first tests are plain tables. The fixture tests replace the environment reader
 * to fake the system locale, run `game_language_default` on a temporary instance and compare the
 * whole file, so line order and line ends count too.
 */
#include "content/game_language.hpp"

#include <gtest/gtest.h>

#include "content/content_test_support.hpp"
#include "content/option_files.hpp"
#include "platform/system_facts.hpp"

namespace quendari::content {
namespace {

namespace fs = std::filesystem;

using testing::ContentInstance;
using testing::read_file;
using testing::write_file;

TEST(CultureToGameLanguage, CulturesAndLocaleNames) {
  struct Case {
    std::string culture, code;
  };
  const Case cases[] = {
      {"zh-CN", "zh_cn"},      {"zh-TW", "zh_tw"},       {"zh-HK", "zh_tw"},  {"zh-Hant-TW", "zh_tw"},
      {"zh-SG", "zh_cn"},      {"en-GB", "en_gb"},       {"en-IN", "en_us"},  {"pt-BR", "pt_br"},
      {"pt-PT", "pt_pt"},      {"de-AT", "de_de"},       {"nb-NO", "nb_no"},  {"no", "nb_no"},
      {"es-419", "es_es"},     {"zh_CN.UTF-8", "zh_cn"}, {"zh_TW", "zh_tw"},  {"pt_BR@euro", "pt_br"},
      {"C", "en_us"},          {"POSIX", "en_us"},       {"", "en_us"},       {"ja_JP.eucJP", "ja_jp"},
      {"fr_CA.UTF-8", "fr_ca"}, {"tlh", "en_us"},
  };
  for (const auto& c : cases) EXPECT_EQ(culture_to_game_language(c.culture), c.code) << c.culture;
}

TEST(CultureToGameLanguage, OldGamesSpellTheRegionInUpperCase) {
  struct Case {
    std::string code, jar, expected;
  };
  // The spelling turns on the version: 1.10.2 still gets "zh_CN", while 1.12.2, snapshots such as
  // 17w43a and 26.1 keep lower case. A bare "en" gains its region, giving "en_US".
  const Case cases[] = {{"zh_cn", "1.8.9", "zh_CN"},  {"zh_cn", "1.10.2", "zh_CN"}, {"zh_cn", "1.12.2", "zh_cn"},
                        {"zh_cn", "17w43a", "zh_cn"}, {"zh_cn", "1.13-pre1", "zh_cn"}, {"en", "1.7.10", "en_US"},
                        {"zh_cn", "1.0", "zh_CN"},    {"zh_cn", "26.1", "zh_cn"}};
  for (const auto& c : cases) EXPECT_EQ(game_language_for_jar(c.code, c.jar), c.expected) << c.jar;
}

// `inst` is a pointer so that a test can swap in a fresh instance with another game version.
struct GameLanguage : ::testing::Test {
  std::unique_ptr<ContentInstance> inst = std::make_unique<ContentInstance>();
  fs::path options() const { return inst->game_dir() / "options.txt"; }
  void locale(std::string lang) {
    // The reader outlives this call, hence the capture by value. Every variable but LANG reads as
    // unset, so the locale of the machine running the tests has no effect.
    platform::set_environment_reader([lang](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "LANG") return lang;
      return std::nullopt;
    });
  }
  // Takes the fake locale out again, since the reader is shared beyond this fixture.
  void TearDown() override { platform::set_environment_reader({}); }
};

TEST_F(GameLanguage, LangLineMovesToTheEndInTheSystemLanguage) {
  locale("zh_CN.UTF-8");
  // The CRLF line ends come back as LF, and the old lang line is dropped, not edited in place.
  write_file(options(), "version:3465\r\nfov:0\r\nlang:ja_jp\r\ngamma:1\r\n");
  ASSERT_TRUE(game_language_default(*inst->state, inst->instance, {std::nullopt, "default"}, true));
  EXPECT_EQ(read_file(options()), "version:3465\nfov:0\ngamma:1\nlang:zh_cn\n");
}

TEST_F(GameLanguage, CoreJarVersionDecidesTheSpelling) {
  locale("zh_CN.UTF-8");
  for (const auto& [game, lang] : std::vector<std::pair<std::string, std::string>>{
           {"1.8.9", "zh_CN"}, {"1.12.2", "zh_cn"}, {"17w43a", "zh_cn"}}) {
    // A new instance for each version starts without options.txt, so the lang line is the whole
    // file.
    inst = std::make_unique<ContentInstance>(testing::fabric_libraries(), "Fabric", game);
    ASSERT_TRUE(game_language_default(*inst->state, inst->instance, {true, "default"}, false)) << game;
    EXPECT_EQ(read_file(options()), "lang:" + lang + "\n") << game;
  }
}

TEST_F(GameLanguage, WindowModeWritesFullscreen) {
  locale("de_AT");
  // The instance's own false beats the setting's true, so no lang line appears; "maximized" counts
  // as not full screen.
  ASSERT_TRUE(game_language_default(*inst->state, inst->instance, {false, "maximized"}, true));
  EXPECT_EQ(read_file(options()), "fullscreen:false\n");
  // Now the option's true beats the setting's false. The fullscreen line from the first call is
  // replaced, not doubled.
  ASSERT_TRUE(game_language_default(*inst->state, inst->instance, {true, "fullscreen"}, false));
  EXPECT_EQ(read_file(options()), "lang:de_de\nfullscreen:true\n");
}

TEST_F(GameLanguage, NothingDueLeavesTheFileUnread) {
  // One byte over the limit: reading this file would fail with `kConfigTooLarge`, so success shows
  // that it was not read.
  const std::string big(kConfigMaxBytes + 1, 'x');
  write_file(options(), big);
  EXPECT_TRUE(game_language_default(*inst->state, inst->instance, {false, "default"}, true));
  EXPECT_TRUE(game_language_default(*inst->state, inst->instance, {std::nullopt, "default"}, false));
  EXPECT_EQ(read_file(options()), big);
  // With a language due, the oversized file stops the launch and stays as it is.
  locale("en_GB");
  EXPECT_EQ(game_language_default(*inst->state, inst->instance, {true, "default"}, false).error(), kConfigTooLarge);
  EXPECT_EQ(read_file(options()), big);
}

TEST_F(GameLanguage, UnresolvableVersionStopsTheLaunch) {
  locale("en_GB");
  // The spelling depends on the core jar, so a version that cannot be resolved must fail before
  // options.txt is created.
  inst->instance.version = "missing-version";
  EXPECT_FALSE(game_language_default(*inst->state, inst->instance, {true, "default"}, false));
  EXPECT_FALSE(fs::exists(options()));
}

}  // namespace
}  // namespace quendari::content
