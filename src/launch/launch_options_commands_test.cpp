/*
 * Runs the show and save commands against an options file in the fixture's data folder.
 * SaveFixture stores three agents for one instance, and its save wraps a JSON record in the
 * arguments a caller would send. The tests compare the answer, the error text and the bytes on
 * disk, so a refusal that still wrote something would be caught as well as a wrong message.
 */
#include "launch/launch_options_commands.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "launch/launch_test_support.hpp"
#include "launch/server_address.hpp"

namespace quendari::launch {
namespace {

using nlohmann::json;
using testing::LaunchFixture;
using testing::read_file;
using testing::write_file;

// Stored options with three imported agents.
Options stored_options() {
  Options o;
  // Display names and file names differ, so a test can tell which of the two was matched and which
  // was copied.
  o.agents = {Agent{"alpha.jar", "a1.jar", false, ""}, Agent{"beta.jar", "b2.jar", true, "x=1"},
              Agent{"gamma.jar", "c3.jar", false, ""}};
  return o;
}

// The default name matches no stored entry, and enabled is true where two of the three stored
// agents have false, so submitted and stored values can be told apart.
json agent(const std::string& file, const std::string& name = "renamed.jar", const std::string& args = "") {
  return json{{"name", name}, {"file", file}, {"enabled", true}, {"args", args}};
}

// Storing first is needed because a save accepts agents from the stored list alone; with no file
// the list would be empty and an agent refused.
struct SaveFixture : LaunchFixture {
  SaveFixture() { EXPECT_TRUE(store_launch_options(*state, "inst", stored_options())); }
  Result<nlohmann::ordered_json> save(const json& options, const std::string& id = "inst") {
    auto c = ctx();
    return save_launch_options_command(c, json{{"id", id}, {"options", options}});
  }
};

// The submission names one key, so the fixture's three agents are gone afterwards: a save replaces
// the record.
TEST(SaveLaunchOptions, OnlyWindowModeStoresDefaultsForTheRest) {
  SaveFixture f;
  ASSERT_TRUE(f.save(json{{"window_mode", "fullscreen"}}));
  Options expected;
  expected.window_mode = "fullscreen";
  EXPECT_EQ(read_file(f.options_file()), serialize_launch_options(expected));
  auto c = f.ctx();
  EXPECT_EQ(instance_launch_options_command(c, json{{"id", "inst"}})->dump(), launch_options_json(expected).dump());
}

// Runs one submission per row. Several rows sit on both sides of a limit: 10 and 11 characters, 16
// and 17 agents, 2048 and 2049 argument bytes.
TEST(SaveLaunchOptions, EdgeTable) {
  fakes::TempDir scratch;
  const auto java = scratch / "jdk" / "bin" / "java";
  write_file(java, "#!/bin/sh\n");
  const auto link = scratch / "java-link";
  std::filesystem::create_symlink(java, link);

  struct Case {
    std::string what;
    json options;
    std::string error;                           // empty: accepted
    std::function<void(const Options&)> check;   // on the stored record
  };
  // One file repeated 16 times passes, so the limit counts entries, not distinct files.
  std::vector<json> sixteen, seventeen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(agent("a1.jar"));
  seventeen = sixteen;
  seventeen.push_back(agent("a1.jar"));
  // 297 letters and 4 characters of ".net" make 301 bytes, one past the limit. The text is used
  // with and without auto_join, because the join check runs before the length check and answers
  // with its own message.
  const std::string addr301 = std::string(297, 'a') + ".net";

  // Ten Chinese characters take 30 bytes in UTF-8, so the first row shows that the signature limit
  // does not count bytes.
  const std::vector<Case> cases = {
      {"ten Chinese characters", {{"signature", "一二三四五六七八九十"}}, "",
       [](const Options& o) { EXPECT_EQ(o.signature, "一二三四五六七八九十"); }},
      {"eleven characters", {{"signature", "一二三四五六七八九十壹"}}, "签名最多 10 个字，不能包含控制字符。", {}},
      {"tab", {{"signature", "a\tb"}}, "签名最多 10 个字，不能包含控制字符。", {}},
      {"C1 control", {{"signature", "a\u0085"}}, "签名最多 10 个字，不能包含控制字符。", {}},
      {"empty signature", {{"signature", ""}}, "", [](const Options& o) { EXPECT_EQ(o.signature, ""); }},
      {"trimmed address", {{"server_address", " \u3000play.example.net:25570\t"}, {"auto_join", true}}, "",
       [](const Options& o) { EXPECT_EQ(o.server_address, "play.example.net:25570"); }},
      {"301 bytes, no join", {{"server_address", addr301}}, "服务器地址过长。", {}},
      {"301 bytes, join", {{"server_address", addr301}, {"auto_join", true}}, kServerAddressPrompt, {}},
      {"join, empty", {{"auto_join", true}}, kServerAddressPrompt, {}},
      {"join, port 0", {{"auto_join", true}, {"server_address", "[::1]:0"}}, "服务器端口须在 1–65535 之间。", {}},
      {"java folder", {{"java_path", (scratch / "jdk").string()}}, "请选择 Java 可执行文件。", {}},
      {"java missing", {{"java_path", (scratch / "none").string()}}, "所选 Java 已不存在，请重新选择。", {}},
      {"java through a link", {{"java_path", link.string()}}, "",
       [&](const Options& o) { EXPECT_EQ(o.java_path, std::filesystem::canonical(java).string()); }},
      {"java relative", {{"java_path", std::filesystem::relative(java).string()}}, "",
       [&](const Options& o) { EXPECT_EQ(o.java_path, std::filesystem::canonical(java).string()); }},
      {"collector in capitals", {{"garbage_collector", "ZGC"}}, "请选择有效的垃圾回收器。", {}},
      {"zgc", {{"garbage_collector", "zgc"}}, "", [](const Options& o) { EXPECT_EQ(o.garbage_collector, "zgc"); }},
      {"window mode", {{"window_mode", "Maximized"}}, "请选择有效的游戏窗口模式", {}},
      {"16 agents", {{"agents", sixteen}}, "", [](const Options& o) { EXPECT_EQ(o.agents.size(), 16u); }},
      {"17 agents", {{"agents", seventeen}}, "最多附加 16 个 Java Agent", {}},
      {"unstored file", {{"agents", {agent("d4.jar")}}}, "只能使用已导入的 Java Agent", {}},
      {"names from the stored entry, order and repeats kept",
       {{"agents", {agent("c3.jar", "x.jar", "one"), agent("a1.jar"), agent("c3.jar", "y.jar", "two")}}}, "",
       [](const Options& o) {
         // Stops on a wrong count, since the lines below index the vector; the return leaves the
         // lambda, not the test.
         ASSERT_EQ(o.agents.size(), 3u);
         // The stored entry is gamma.jar with enabled false and no args, and the submission called
         // it x.jar. The name is taken from the store, the other two from the submission.
         EXPECT_EQ(o.agents[0], (Agent{"gamma.jar", "c3.jar", true, "one"}));
         EXPECT_EQ(o.agents[1], (Agent{"alpha.jar", "a1.jar", true, ""}));
         EXPECT_EQ(o.agents[2], (Agent{"gamma.jar", "c3.jar", true, "two"}));
       }},
      {"args of 2048 bytes", {{"agents", {agent("a1.jar", "", std::string(2048, 'x'))}}}, "",
       [](const Options& o) { EXPECT_EQ(o.agents[0].args.size(), 2048u); }},
      {"args of 2049 bytes", {{"agents", {agent("a1.jar", "", std::string(2049, 'x'))}}}, "Agent 参数过长或含无效字符", {}},
      {"args with LF", {{"agents", {agent("a1.jar", "", "a\nb")}}}, "Agent 参数过长或含无效字符", {}},
      {"args with NUL", {{"agents", {agent("a1.jar", "", std::string("a\0b", 3))}}}, "Agent 参数过长或含无效字符", {}},
  };
  // A new fixture per row puts the three agents back, so no row sees what an earlier one stored.
  for (const auto& c : cases) {
    SaveFixture f;
    const std::string before = read_file(f.options_file());
    auto got = f.save(c.options);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.what << ": " << got.error();
      EXPECT_TRUE(got->is_null()) << c.what;
      auto stored = load_launch_options(*f.state, "inst");
      ASSERT_TRUE(stored) << c.what;
      // Refused rows carry an empty check, and calling an empty std::function throws, so check
      // runs in this branch alone.
      c.check(*stored);
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), c.error) << c.what;
      EXPECT_EQ(read_file(f.options_file()), before) << c.what << ": nothing is written on a refusal";
    }
  }
}

TEST(SaveLaunchOptions, StoredAgentsMayHaveBeenDropped) {
  // The agent whose file the stored list does not hold is refused even when
  // its JAR lies in agents/.
  SaveFixture f;
  write_file(f.state->data_dir / "agents" / "d4.jar", "jar");
  EXPECT_EQ(f.save(json{{"agents", {agent("d4.jar")}}}).error(), "只能使用已导入的 Java Agent");
}

TEST(SaveLaunchOptions, UnreadableStoreBlocksSaving) {
  SaveFixture f;
  // 65537 spaces are one byte over the limit. They are no valid record either, so the message
  // shows that size is judged before content.
  write_file(f.options_file(), std::string(65537, ' '));
  EXPECT_EQ(f.save(json::object()).error(), "启动选项过大");
  auto c = f.ctx();
  EXPECT_EQ(instance_launch_options_command(c, json{{"id", "inst"}}).error(), "启动选项过大");
  write_file(f.options_file(), R"({"auto_join":"no"})");
  EXPECT_EQ(f.save(json::object()).error(), "启动选项格式错误");
  // A save that fell back to the defaults would have replaced this text and lost whatever it held.
  EXPECT_EQ(read_file(f.options_file()), R"({"auto_join":"no"})");
}

TEST(SaveLaunchOptions, UnknownInstance) {
  SaveFixture f;
  EXPECT_EQ(f.save(json::object(), "nope").error(), "找不到这个实例，请刷新列表。");
  auto c = f.ctx();
  EXPECT_EQ(instance_launch_options_command(c, json{{"id", "nope"}}).error(), "找不到这个实例，请刷新列表。");
}

TEST(SaveLaunchOptions, WrongTypesAreArgumentErrors) {
  SaveFixture f;
  EXPECT_EQ(f.save(json{{"auto_join", "yes"}}).error(),
            "invalid args `options` for command `save_launch_options`: invalid type: string \"yes\", expected a boolean");
  // The wrong type sits inside an agent, yet the message names the whole options argument.
  EXPECT_EQ(f.save(json{{"agents", {{{"file", 3}}}}}).error(),
            "invalid args `options` for command `save_launch_options`: invalid type: integer `3`, expected a string");
  EXPECT_TRUE(f.save(json{{"unknown", 1}, {"auto_language", nullptr}}));
}

}  // namespace
}  // namespace quendari::launch
