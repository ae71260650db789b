/*
 * Tests the touch-bar and dock commands, first by calling `touch_bar_update` directly and then
 * through the dispatcher fixture. The direct tests start from a valid `button`, change one thing
 * and compare the text from `answer`. The last test begins with raw body text, because a repeated
 * key is lost once a JSON object has been built.
 */
#include "themes/desktop_commands.hpp"

#include <gtest/gtest.h>

#include "platform/command_body.hpp"
#include "tests/fakes/commands/command_call.hpp"

namespace quendari::themes {
namespace {

using nlohmann::json;

json button(std::string label, std::string token = "") {
  return json{{"action", "launch"}, {"label", std::move(label)}, {"enabled", true}, {"primary", false},
              {"token", std::move(token)}};
}

// Each character takes three bytes in UTF-8, which tells a limit in characters from one in bytes.
std::string chinese_label(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "启";
  return out;
}

// Folds success and failure into one string, so a single comparison covers both.
std::string answer(std::string_view window, json buttons) {
  auto done = touch_bar_update(window, buttons);
  return done ? "<ok>" : done.error();
}

TEST(TouchBar, ChecksCountLabelsAndTokens) {
  const std::string count = "Touch Bar 最多显示五个快捷操作。", label = "Touch Bar 按钮名称无效。";
  // Both ends of the allowed range of one to five: an empty list and six buttons get the same
  // refusal.
  EXPECT_EQ(answer("main", json::array()), count);
  EXPECT_EQ(answer("main", json::array({button("a"), button("b"), button("c"), button("d"), button("e"), button("f")})),
            count);
  EXPECT_EQ(answer("main", json::array({button(chinese_label(24))})), "<ok>");
  EXPECT_EQ(answer("main", json::array({button(chinese_label(25))})), label);
  EXPECT_EQ(answer("main", json::array({button("   ")})), label);
  EXPECT_EQ(answer("main", json::array({button(" 设置 ")})), "<ok>");
  // U+0085 is a control character above ASCII, stored as two bytes, so a check of single bytes
  // below 0x20 would miss it.
  EXPECT_EQ(answer("main", json::array({button("a\u0085")})), label);
  // The token limit from both sides: 4096 bytes pass, 4097 do not.
  EXPECT_EQ(answer("main", json::array({button("ok", std::string(4096, 't'))})), "<ok>");
  EXPECT_EQ(answer("main", json::array({button("ok", std::string(4097, 't'))})), label);
  EXPECT_EQ(answer("main", json::array({button("ok", "a\nb")})), label);
}

TEST(TouchBar, AnotherWindowIsRefusedBeforeTheButtonsAreLookedAt) {
  // An empty list reads without error but would fail the count check, so this answer shows that
  // the window is judged before the count.
  EXPECT_EQ(answer("settings", json::array()), "此窗口不提供 Touch Bar。");
}

TEST(TouchBar, UnreadableButtonsAreRefusedAsArguments) {
  json unknown_action = button("ok");
  unknown_action["action"] = "fly";
  json extra = button("ok");
  extra["colour"] = "red";
  json missing = button("ok");
  missing.erase("enabled");
  json wrong = button("ok");
  wrong["primary"] = "yes";
  // Sent from a window that would be refused anyway: the argument error must win, because reading
  // comes first.
  for (const auto& b : {unknown_action, extra, missing, wrong}) {
    auto refused = answer("settings", json::array({b}));
    EXPECT_TRUE(refused.starts_with("invalid args `buttons` for command `touch_bar_update`: ")) << refused;
  }
}

TEST(TouchBar, ThroughTheDispatcherFromTheMainWindow) {
  fakes::CommandFixture fixture;
  // A command that succeeds without a value answers JSON null.
  EXPECT_EQ(fixture.call("touch_bar_update", {{"buttons", json::array({button("启动")})}})->dump(), "null");
  // Compares the dumped text, so the order of the keys matters as well as their values.
  EXPECT_EQ(fixture.call("repair_macos_dock_branding")->dump(),
            R"({"status":"unsupported-platform","matched":0,"changed":0,"backup_path":null,"needs_dock_reload":false})");
}

// A JSON value keeps only the last of two equal keys, so the button reader
// alone could never see one repeated: the channel's body parser notes it.
TEST(TouchBar, ARepeatedKeyInAButtonIsRefusedFromTheBodyText) {
  const std::string good = R"({"action":"launch","label":"启动","enabled":true,"primary":false})";
  struct Case {
    const char* name;
    std::string body;
    std::string answer;
  };
  // The faults differ in place and kind: the first button, a later one, an optional field, and a
  // repeat whose two values are equal.
  const std::vector<Case> cases = {
      {"no key repeated", R"({"buttons":[)" + good + "]}", "null"},
      {"the label twice", R"({"buttons":[{"action":"launch","label":"a","label":"b","enabled":true,"primary":false}]})",
       "invalid args `buttons` for command `touch_bar_update`: duplicate field `label`"},
      {"the token twice in the second button",
       R"({"buttons":[)" + good + R"(,{"action":"ai","label":"问","enabled":true,"primary":true,"token":"x","token":"x"}]})",
       "invalid args `buttons` for command `touch_bar_update`: duplicate field `token`"},
      {"the same value twice",
       R"({"buttons":[{"action":"launch","action":"launch","label":"启动","enabled":true,"primary":false}]})",
       "invalid args `buttons` for command `touch_bar_update`: duplicate field `action`"},
  };
  fakes::CommandFixture fixture;
  for (const auto& c : cases) {
    auto body = platform::parse_command_body(c.body);
    // Parsing succeeds even with a repeated key; the refusal is expected only from the call below.
    ASSERT_TRUE(body) << c.name << ": " << body.error();
    auto called = fixture.call("touch_bar_update", *body);
    EXPECT_EQ(called ? called->dump() : called.error(), c.answer) << c.name;
  }
}

}  // namespace
}  // namespace quendari::themes
