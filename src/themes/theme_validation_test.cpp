/*
 * Checks the theme rules from both sides: a valid theme is altered in one place and must give one
 * exact message, while values on the limits must pass. Further tests pin the normalised text, the
 * contrast arithmetic and the page backgrounds. The last one holds the built-in themes to the same
 * validation as custom ones.
 */
#include "themes/theme_validation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "themes/builtin_themes.hpp"

namespace quendari::themes {
namespace {

using nlohmann::json;

// The base for the altered cases. It has an empty author, an integer radius, colours in both
// letter cases and no backgrounds, all of which are allowed.
json good_theme() {
  return json::parse(R"({"schemaVersion":1,"id":"my-theme","name":"我的主题","author":"","radius":16,
    "colors":{"background":"#FFFFFF","surface":"#ffffff","sidebar":"#f0f0f0","text":"#000000","muted":"#555555",
              "accent":"#3459d6","onAccent":"#ffffff","border":"#dddddd"}})");
}

// Turns the result into plain text, so acceptance and refusal can be compared in the same way and
// a mismatch prints the actual message.
std::string refusal(const json& theme) {
  auto checked = validate_theme(theme);
  return checked ? "<valid>" : checked.error();
}

// Works on its own copy of the theme. Assigning through the pointer replaces a value or adds a
// missing key, as the case with /backgrounds needs.
json with(json theme, const json::json_pointer& at, json value) {
  theme[at] = std::move(value);
  return theme;
}

// The character takes three bytes in UTF-8, so a limit counted in bytes would show: 40 of them are
// 120 bytes and must still pass as a name.
std::string chinese(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "主";
  return out;
}

TEST(ThemeValidation, RefusesTheFirstFaultInOrder) {
  const std::string identity = "主题标识或版本无效", text = "主题名称或作者过长或包含控制字符",
                    color = "主题颜色须使用 #RRGGBB";
  // Some rows aim at a single check. "ffffff0" has the right length but lacks the "#", "#FFF" is
  // too short, and U+0085 is a control character outside ASCII. An accent text equal to the accent
  // has a contrast of 1.
  struct Case {
    json theme;
    std::string expected;
  } cases[] = {
      {json::array(), identity},
      {with(good_theme(), "/schemaVersion"_json_pointer, 1.0), identity},
      {json::parse(R"({"schemaVersion":1e0})"), identity},
      {with(good_theme(), "/schemaVersion"_json_pointer, "1"), identity},
      {with(good_theme(), "/id"_json_pointer, "My-theme"), identity},
      {with(good_theme(), "/id"_json_pointer, std::string(41, 'a')), identity},
      {with(good_theme(), "/id"_json_pointer, ""), identity},
      {with(good_theme(), "/name"_json_pointer, 5), "主题名称或作者无效"},
      {with(good_theme(), "/name"_json_pointer, "   "), text},
      {with(good_theme(), "/name"_json_pointer, chinese(41)), text},
      {with(good_theme(), "/author"_json_pointer, "a\tb"), text},
      {with(good_theme(), "/author"_json_pointer, "a\u0085b"), text},
      {with(good_theme(), "/radius"_json_pointer, 24.5), "主题圆角须为 0–24"},
      {with(good_theme(), "/radius"_json_pointer, -1), "主题圆角须为 0–24"},
      {with(good_theme(), "/colors"_json_pointer, "red"), "主题颜色缺失"},
      {with(good_theme(), "/colors/border"_json_pointer, nullptr), "主题颜色缺失"},
      {with(good_theme(), "/colors/surface"_json_pointer, "#FFF"), color},
      {with(good_theme(), "/colors/surface"_json_pointer, "ffffff0"), color},
      {with(good_theme(), "/colors/surface"_json_pointer, "#fffffG"), color},
      {with(good_theme(), "/colors/text"_json_pointer, "#777777"), "主题文字对比度不足 4.5:1，请调整配色"},
      {with(good_theme(), "/colors/onAccent"_json_pointer, "#3459d6"), "主题按钮文字对比度不足 4.5:1"},
      {with(good_theme(), "/backgrounds"_json_pointer, nullptr), "页面背景配置无效"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.theme), c.expected) << c.theme.dump();
}

TEST(ThemeValidation, AcceptsTheEdges) {
  // Both ends of the radius range and a fraction between them.
  for (double radius : {24.0, 0.0, 12.5}) EXPECT_EQ(refusal(with(good_theme(), "/radius"_json_pointer, radius)), "<valid>");
  EXPECT_EQ(refusal(with(good_theme(), "/name"_json_pointer, chinese(40))), "<valid>");
  // On white grounds only: #767676 passes at about 4.54:1.
  const json white = with(good_theme(), "/colors/sidebar"_json_pointer, "#ffffff");
  EXPECT_EQ(refusal(with(white, "/colors/text"_json_pointer, "#767676")), "<valid>");
  EXPECT_EQ(refusal(with(white, "/colors/text"_json_pointer, "#777777")), "主题文字对比度不足 4.5:1，请调整配色");
  // The light colour comes second here and first in the next line, so the pair also covers both
  // orders.
  EXPECT_NEAR(contrast_ratio("#777777", "#ffffff"), 4.48, 0.01);
  EXPECT_NEAR(contrast_ratio("#ffffff", "#767676"), 4.54, 0.01);
  EXPECT_DOUBLE_EQ(contrast_ratio("#000000", "#FFFFFF"), 21.0);
}

TEST(ThemeValidation, NormalisesKeysNumbersAndCase) {
  json theme = good_theme();
  theme["extra"] = 1;
  theme["colors"]["glow"] = "#000000";
  // Mixed case must survive, since normalising drops keys and converts numbers but leaves colours
  // as written.
  theme["colors"]["border"] = "#dDdDdD";
  auto normal = validate_theme(theme);
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->dump(),
            R"({"author":"","colors":{"accent":"#3459d6","background":"#FFFFFF","border":"#dDdDdD","muted":"#555555",)"
            R"("onAccent":"#ffffff","sidebar":"#f0f0f0","surface":"#ffffff","text":"#000000"},"id":"my-theme",)"
            R"("name":"我的主题","radius":16.0,"schemaVersion":1})");
  // Normalising a normalised theme must change nothing, because the library validates its themes
  // again at each load.
  EXPECT_EQ(validate_theme(*normal)->dump(), normal->dump());
}

TEST(ThemeValidation, ChecksBackgrounds) {
  // 3 + 64 = 67 characters, in upper case to show that such digits are accepted and kept.
  const std::string id = "bg-" + std::string(64, 'A');
  // The extra key "x" is there to be dropped; it is absent from the expected text below.
  auto entry = [&](json overlay, json blur) { return json{{"image", id}, {"overlay", overlay}, {"blur", blur}, {"x", 1}}; };
  EXPECT_EQ(validate_backgrounds(json::object())->dump(), "{}");
  EXPECT_EQ(validate_backgrounds(json{{"home", entry(0.8, 16)}})->dump(),
            R"({"home":{"blur":16.0,"image":")" + id + R"(","overlay":0.8}})");
  // 80 would be right as a percentage, but the field holds a fraction.
  EXPECT_EQ(validate_backgrounds(json{{"home", entry(80, 0)}}).error(), "背景遮罩须在 75%–95% 之间。");
  EXPECT_EQ(validate_backgrounds(json{{"home", entry(0.8, 16.5)}}).error(), "背景模糊须在 0–16 之间。");
  EXPECT_EQ(validate_backgrounds(json{{"lobby", entry(0.8, 1)}}).error(), "主题包含未知页面背景");
  // An entry that is not an object gets the same message as a bad image id.
  EXPECT_EQ(validate_backgrounds(json{{"home", 5}}).error(), "背景素材标识无效，请重新上传图片。");
  json eleven = json::object();
  // The names p0 to p10 are unknown as well, so the message about the number shows that the count
  // is checked before the names.
  for (int i = 0; i < 11; ++i) eleven["p" + std::to_string(i)] = entry(0.8, 1);
  EXPECT_EQ(validate_backgrounds(eleven).error(), "页面背景数量无效");
  auto kept = validate_theme(good_theme());
  EXPECT_FALSE(kept->contains("backgrounds"));
  EXPECT_TRUE(is_valid_asset_id("bg-" + std::string(64, 'f')));
  EXPECT_FALSE(is_valid_asset_id("bg-" + std::string(63, 'f')));
  // The length is right this time; the last character alone is not hexadecimal.
  EXPECT_FALSE(is_valid_asset_id("bg-" + std::string(63, 'f') + "g"));
}

TEST(BuiltinThemes, AreTheFourEmbeddedAndAllValid) {
  // Pins the exact length of the embedded text, so an edit that changes its length must update
  // this number too.
  EXPECT_EQ(kBuiltinThemesText.size(), 1447u);
  auto themes = builtin_themes();
  ASSERT_EQ(themes.size(), 4u);
  std::vector<std::string> ids;
  for (const auto& t : themes) {
    ids.push_back(t["id"]);
    EXPECT_TRUE(validate_theme(t)) << t.dump();
  }
  // The comparison covers the order of the themes as well as their ids.
  EXPECT_EQ(ids, (std::vector<std::string>{"ore", "deep", "moss", "amethyst"}));
}

}  // namespace
}  // namespace quendari::themes
