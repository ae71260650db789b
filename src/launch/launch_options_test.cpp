/*
 * Pins down the text form of the launch options and the way it is stored. The first tests work on
 * strings alone: exact output, reading back, and a table of texts that must or must not be read.
 * The later ones go through LaunchFixture's data folder to cover the size limit, absent or
 * unreadable files, storing and the shape of agent file names.
 */
#include "launch/launch_options.hpp"

#include <gtest/gtest.h>

#include "launch/launch_test_support.hpp"

namespace quendari::launch {
namespace {

using testing::LaunchFixture;
using testing::read_file;
using testing::write_file;

// Compares the exact text, so a change of key order, indentation or final line break fails. An
// unset auto_language is written as null, not left out.
TEST(LaunchOptionsFile, DefaultsAreWrittenInTheFixedLayout) {
  EXPECT_EQ(serialize_launch_options(Options{}),
            "{\n"
            "  \"signature\": \"Quendari\",\n"
            "  \"window_mode\": \"default\",\n"
            "  \"auto_language\": null,\n"
            "  \"agents\": [],\n"
            "  \"auto_join\": false,\n"
            "  \"server_address\": \"\",\n"
            "  \"java_path\": \"\",\n"
            "  \"garbage_collector\": \"auto\"\n"
            "}");
}

// Every top-level field differs from its default, so a field lost in writing or reading shows up
// in a comparison. The quotes and Chinese text also exercise escaping.
Options full_record() {
  Options o;
  o.signature = "我的整合包";
  o.window_mode = "maximized";
  o.auto_language = false;
  o.agents = {Agent{"spark.jar", "0b6f.jar", true, "port=1 \"q\""}, Agent{"二号.jar", "1c7e.jar", false, ""}};
  o.auto_join = true;
  o.server_address = "[::1]:25566";
  o.java_path = "/opt/java/bin/java";
  o.garbage_collector = "zgc";
  return o;
}

TEST(LaunchOptionsFile, FullRecordIsWrittenInTheFixedLayoutAndReadBack) {
  const std::string text = serialize_launch_options(full_record());
  EXPECT_EQ(text,
            "{\n"
            "  \"signature\": \"我的整合包\",\n"
            "  \"window_mode\": \"maximized\",\n"
            "  \"auto_language\": false,\n"
            "  \"agents\": [\n"
            "    {\n"
            "      \"name\": \"spark.jar\",\n"
            "      \"file\": \"0b6f.jar\",\n"
            "      \"enabled\": true,\n"
            "      \"args\": \"port=1 \\\"q\\\"\"\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"二号.jar\",\n"
            "      \"file\": \"1c7e.jar\",\n"
            "      \"enabled\": false,\n"
            "      \"args\": \"\"\n"
            "    }\n"
            "  ],\n"
            "  \"auto_join\": true,\n"
            "  \"server_address\": \"[::1]:25566\",\n"
            "  \"java_path\": \"/opt/java/bin/java\",\n"
            "  \"garbage_collector\": \"zgc\"\n"
            "}");
  EXPECT_EQ(parse_launch_options(text), full_record());
}

TEST(LaunchOptionsFile, ReadingIsLenientButNeverGuesses) {
  struct Case {
    const char* text;
    bool readable;
  };
  // A repeated key is refused at the top level, under an unknown name and inside an agent. White
  // space after the object is accepted, but text or a second object is not. Null agents are
  // refused, although null is how an unset auto_language is written.
  const Case cases[] = {
      {R"({})", true},
      {R"({"window_mode":"fullscreen","extra":{"deep":[1,2]}})", true},
      {R"({"agents":[{"file":"a.jar","unknown":1}]})", true},
      {R"({"auto_language":true})", true},
      {"{}  \n", true},
      {R"({"signature":"a","signature":"b"})", false},
      {R"({"extra":1,"extra":2})", false},
      {R"({"agents":[{"file":"a.jar","file":"b.jar"}]})", false},
      {R"({"auto_join":"true"})", false},
      {R"({"agents":null})", false},
      {R"({"auto_language":"yes"})", false},
      {R"({} x)", false},
      {R"({}{})", false},
      {R"([])", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_launch_options(c.text).has_value(), c.readable) << c.text;

  // Defaults fill in at both levels: the record's missing keys and the agent's missing name,
  // enabled and args.
  auto partial = parse_launch_options(R"({"window_mode":"fullscreen","agents":[{"file":"a.jar"}]})");
  ASSERT_TRUE(partial);
  Options expected;
  expected.window_mode = "fullscreen";
  expected.agents = {Agent{"", "a.jar", false, ""}};
  EXPECT_EQ(*partial, expected);
}

TEST(LaunchOptionsLoad, MissingFileGivesDefaults) {
  LaunchFixture f;
  EXPECT_EQ(load_launch_options(*f.state, "inst"), Options{});
  // Reading must not create the file; absence itself stands for the defaults.
  EXPECT_FALSE(std::filesystem::exists(f.options_file()));
}

TEST(LaunchOptionsLoad, UnknownInstanceIsRefused) {
  LaunchFixture f;
  EXPECT_EQ(load_launch_options(*f.state, "nope").error(), "找不到这个实例，请刷新列表。");
}

TEST(LaunchOptionsLoad, SizeLimitAndMalformedText) {
  LaunchFixture f;
  // A valid record padded with white space to the exact limit is read.
  std::string text = serialize_launch_options(full_record());
  // White space after the record is legal, so the size alone decides. The record must not be
  // longer than the limit, or the unsigned subtraction wraps to a huge count.
  text.append(kLaunchOptionsMaxBytes - text.size(), ' ');
  write_file(f.options_file(), text);
  EXPECT_EQ(load_launch_options(*f.state, "inst"), full_record());

  // One more space makes 65537 bytes.
  write_file(f.options_file(), text + " ");
  EXPECT_EQ(load_launch_options(*f.state, "inst").error(), "启动选项过大");

  write_file(f.options_file(), R"({"auto_join":"yes"})");
  EXPECT_EQ(load_launch_options(*f.state, "inst").error(), "启动选项格式错误");
}

TEST(LaunchOptionsLoad, OnlyAbsenceGivesDefaults) {
  LaunchFixture f;
  // A folder where the file belongs cannot be read: that is an error, not
  // "no options", so a later save cannot wipe the stored agents.
  std::filesystem::create_directories(f.options_file());
  auto loaded = load_launch_options(*f.state, "inst");
  ASSERT_FALSE(loaded);
  // Error 21 is EISDIR on Linux and macOS, so this shows that the system's reason reaches the
  // caller.
  EXPECT_NE(loaded.error().find("(os error 21)"), std::string::npos) << loaded.error();
}

TEST(LaunchOptionsStore, WritesTheFileWhole) {
  LaunchFixture f;
  ASSERT_TRUE(store_launch_options(*f.state, "inst", full_record()));
  EXPECT_EQ(read_file(f.options_file()), serialize_launch_options(full_record()));
  EXPECT_EQ(load_launch_options(*f.state, "inst"), full_record());
}

TEST(AgentJarPath, OnlyPlainJarNames) {
  LaunchFixture f;
  auto good = agent_jar_path(*f.state, "0b6f.jar");
  ASSERT_TRUE(good);
  // The expected path starts from the canonical data folder, since a temporary folder may itself
  // be reached through a link.
  EXPECT_EQ(*good, std::filesystem::canonical(f.state->data_dir) / "agents" / "0b6f.jar");
  // Both kinds of slash are refused, and the extension is matched with case, so a.JAR fails.
  for (const char* bad : {"", "a/b.jar", "a\\b.jar", "a.JAR", "a.zip", "../x.jar"})
    EXPECT_EQ(agent_jar_path(*f.state, bad).error(), "Agent 文件名无效") << bad;
}

}  // namespace
}  // namespace quendari::launch
