/*
 * Exercises the dispatcher from the outside, mostly with a local Dispatcher whose slots hold small
 * lambdas, so that the tests decide what a handler does and can see whether it ran. Together they
 * fix the exact rejection texts, the order of the checks, the single answer per call and the
 * thread a command runs on. Two commands stand for the two ways of running: "read_logs" runs at
 * once and "snapshot" as a task.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/command_table.hpp"
#include "platform/command_body.hpp"
#include "tests/fakes/commands/command_call.hpp"

namespace quendari::app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using fakes::Answers;
using fakes::CommandFixture;

// Names are matched byte for byte, with no trimming or case folding, and echoed unchanged:
// "snapshot " with its trailing space is answered "Command snapshot  not found", with two spaces
// before "not".
TEST(Dispatcher, UnknownNamesAreRejectedWithTheNameAsSent) {
  CommandFixture f;
  for (const char* name : {"Snapshot", "snapshot ", "no_such_command", "", "plugin:event|listen"}) {
    auto answer = f.call(name);
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatcher, EveryNameInTheTableIsKnown) {
  // Commands of subsystems not built yet answer one fixed text, never "not found".
  Dispatcher empty;
  CommandFixture f;
  // One object serves every command in the table, because keys a command does not declare are
  // ignored. Arguments are checked before the empty slot is noticed, so each required key of each
  // command must be here with a value of the right type. A command added with a new required key
  // needs that key added here, or it answers with a missing key instead of kNotYetAvailable.
  json all_args = {{"id", "x"}, {"settings", json::object()}, {"confirmationPath", "p"}, {"path", "p"},
                   {"version", "v"}, {"name", "n"}, {"loader", "l"}, {"memoryMb", 0}, {"loginId", "l"},
                   {"server", "s"}, {"username", "u"}, {"password", "p"}, {"profile", "p"}, {"player", "p"},
                   {"accountId", "a"}, {"model", "m"}, {"kind", "k"}, {"paths", json::array()}, {"on", true},
                   {"files", json::array()}, {"project", "p"}, {"filter", json::object()},
                   {"sources", json::array()}, {"query", "q"}, {"names", json::array()}, {"token", "t"},
                   {"requestId", "r"}, {"source", "s"}, {"options", json::object()}, {"destination", "d"},
                   {"changes", json::object()}, {"dimensionId", "d"}, {"centerX", 0}, {"centerZ", 0},
                   {"span", 128}, {"request", json::object()}, {"tokens", json::array()}, {"allowUnknown", false},
                   {"precise", false}, {"ip", "i"}, {"address", "a"}, {"code", "c"}, {"skipRelay", true},
                   {"mode", "m"}, {"url", "u"}, {"instance", "i"}, {"world", "w"}, {"content", "c"},
                   {"image", "i"}, {"keepAssets", json::array()}, {"selected", "s"}, {"themes", json::array()},
                   {"buttons", json::array()}, {"prompt", "p"}, {"automatic", false}, {"instanceId", "i"}, {"video", json::object()}};
  for (const auto& spec : command_table()) {
    auto answer = f.call(empty, spec.name, all_args);
    ASSERT_FALSE(answer.has_value()) << spec.name;
    EXPECT_EQ(answer.error(), kNotYetAvailable) << spec.name;
  }
}

TEST(Dispatcher, ReadsOnlyItsOwnKeysAndRejectsAMissingOne) {
  Dispatcher d;
  CommandFixture f;
  json seen;
  // The handler records what it was given, so that the test can later tell a rejected call from
  // one that ran.
  ASSERT_TRUE(d.register_handler("read_logs", [&](state::AppContext&, const json& args) -> Result<ordered_json> {
    seen = args;
    return args.at("id").get<std::string>();
  }));
  auto answer = f.call(d, "read_logs", {{"id", "abc"}, {"extra", 5}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, "abc");

  // Cleared after the successful call; otherwise the old arguments would still be in it and the
  // null check below would fail.
  seen = nullptr;
  // Keys are case-sensitive: "ID" does not stand in for "id", and the message names the key that
  // was expected.
  answer = f.call(d, "read_logs", {{"ID", "abc"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "command read_logs missing required key id");
  EXPECT_TRUE(seen.is_null()) << "the command must not run";

  // Arguments that are not an object have no keys at all, so an array is reported as a missing key
  // and not as a wrong type.
  answer = f.call(d, "read_logs", json::array({"abc"}));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "command read_logs missing required key id");
}

TEST(Dispatcher, RejectsUndecodableArgumentsWithTheDecoderMessage) {
  Dispatcher d;
  CommandFixture f;
  // Atomic because the handler of a command that runs as a task counts from another thread.
  std::atomic<int> runs{0};
  auto count = [&](state::AppContext&, const json&) -> Result<ordered_json> {
    ++runs;
    return nullptr;
  };
  // The rejected calls would fail without a handler too, but the accepted ones at the end need
  // one, or they would answer kNotYetAvailable.
  for (const char* name : {"read_logs", "update_instance", "world_export_preview", "content_import",
                           "launch_instance", "save_launch_options", "multiplayer_recommend"})
    d.register_handler(name, count);

  struct Case {
    const char* command;
    json args;
    std::string rejection;
  };
  // Numbers are tried just past their range: -1 and 4294967296 for u32, 2147483648 for i32. These
  // are reported as an invalid value, while 1.5 is an invalid type. Inside a sequence the message
  // describes the offending element, so ["a", 2] complains of the integer 2. Optional arguments
  // such as latencyMs may be left out, but are checked once they are given.
  const std::vector<Case> cases{
      {"read_logs", {{"id", 5}}, "invalid args `id` for command `read_logs`: invalid type: integer `5`, expected a string"},
      {"read_logs", {{"id", nullptr}}, "invalid args `id` for command `read_logs`: invalid type: null, expected a string"},
      {"update_instance", {{"id", "i"}, {"name", "n"}, {"memoryMb", -1}},
       "invalid args `memoryMb` for command `update_instance`: invalid value: integer `-1`, expected u32"},
      {"update_instance", {{"id", "i"}, {"name", "n"}, {"memoryMb", 4294967296ull}},
       "invalid args `memoryMb` for command `update_instance`: invalid value: integer `4294967296`, expected u32"},
      {"update_instance", {{"id", "i"}, {"name", "n"}, {"memoryMb", 1.5}},
       "invalid args `memoryMb` for command `update_instance`: invalid type: floating point `1.5`, expected u32"},
      {"update_instance", {{"id", "i"}, {"name", "n"}, {"memoryMb", 1024}, {"autoTolvarenGame", "yes"}},
       "invalid args `autoTolvarenGame` for command `update_instance`: invalid type: string \"yes\", expected a boolean"},
      // The first failing argument in parameter order decides.
      {"update_instance", {{"id", 1}, {"memoryMb", "x"}},
       "invalid args `id` for command `update_instance`: invalid type: integer `1`, expected a string"},
      {"update_instance", {{"id", "i"}, {"memoryMb", "x"}}, "command update_instance missing required key name"},
      {"world_export_preview",
       {{"id", "i"}, {"name", "n"}, {"dimensionId", "d"}, {"centerX", 2147483648ll}, {"centerZ", 0}, {"span", 128}},
       "invalid args `centerX` for command `world_export_preview`: invalid value: integer `2147483648`, expected i32"},
      {"content_import", {{"id", "i"}, {"kind", "mods"}, {"paths", {"a", 2}}},
       "invalid args `paths` for command `content_import`: invalid type: integer `2`, expected a string"},
      {"content_import", {{"id", "i"}, {"kind", "mods"}, {"paths", "a"}},
       "invalid args `paths` for command `content_import`: invalid type: string \"a\", expected a sequence"},
      {"save_launch_options", {{"id", "i"}, {"options", json::array()}},
       "invalid args `options` for command `save_launch_options`: invalid type: sequence, expected a map"},
      {"multiplayer_recommend", {{"id", "i"}, {"mode", "world"}, {"latencyMs", true}},
       "invalid args `latencyMs` for command `multiplayer_recommend`: invalid type: boolean `true`, expected u64"},
      // A key repeated inside a record argument, as the body parser marks it.
      {"save_launch_options", *platform::parse_command_body(R"({"id":"i","options":{"agents":[],"agents":[]}})"),
       "invalid args `options` for command `save_launch_options`: duplicate field `agents`"},
  };
  for (const auto& c : cases) {
    auto answer = f.call(d, c.command, c.args);
    ASSERT_FALSE(answer.has_value()) << c.args.dump();
    EXPECT_EQ(answer.error(), c.rejection);
  }
  // None of the rejected calls reached the handler, which also makes this the starting point for
  // the count of four below.
  EXPECT_EQ(runs.load(), 0);

  // Optional keys accept a missing key or null.
  EXPECT_TRUE(f.call(d, "launch_instance", {{"id", "i"}}).has_value());
  EXPECT_TRUE(f.call(d, "launch_instance", {{"id", "i"}, {"requestId", nullptr}}).has_value());
  // Here latencyMs is left out, the same key that was rejected above when it held a boolean.
  EXPECT_TRUE(f.call(d, "multiplayer_recommend", {{"id", "i"}, {"mode", "server"}}).has_value());
  // 4294967295 is the largest u32 and passes, one below the value rejected above. The call also
  // shows that autoTolvarenGame is optional.
  EXPECT_TRUE(
      f.call(d, "update_instance", {{"id", "i"}, {"name", "n"}, {"memoryMb", 4294967295ull}}).has_value());
  // One run for each accepted call: two of launch_instance, one of multiplayer_recommend and one
  // of update_instance.
  EXPECT_EQ(runs.load(), 4);
}

TEST(Dispatcher, AThrowingHandlerStillAnswersExactlyOnce) {
  Dispatcher d;
  CommandFixture f;
  // Covers the throw on the caller's thread; the "snapshot" handler below covers it inside a task.
  d.register_handler("read_logs", [](state::AppContext&, const json&) -> Result<ordered_json> {
    throw std::runtime_error("boom");
  });
  // An int is not derived from std::exception, so only a catch-all turns this throw into an
  // answer.
  d.register_handler("snapshot", [](state::AppContext&, const json&) -> Result<ordered_json> { throw 42; });
  for (const char* name : {"read_logs", "snapshot"}) {
    auto answers = std::make_shared<Answers>();
    d.dispatch(f.ctx(), name, json{{"id", "x"}}, answers->reply());
    ASSERT_TRUE(answers->wait_for(1)) << name;
    // A second answer would come after the first, so the test waits a little before counting.
    // Without the pause it could pass before a late duplicate arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard lock(answers->mutex);
    ASSERT_EQ(answers->got.size(), 1u) << name;
    EXPECT_EQ(answers->got[0].error(), kCommandCrashed);
  }
}

TEST(Dispatcher, AReplyThatThrowsIsNotCalledAgain) {
  Dispatcher d;
  CommandFixture f;
  d.register_handler("read_logs", [](state::AppContext&, const json&) -> Result<ordered_json> { return 1; });
  // A plain int is enough, since "read_logs" replies on this thread before dispatch returns.
  int calls = 0;
  // The reply's exception must not leave dispatch, nor lead to a second call with kCommandCrashed:
  // the call counts as answered from the moment the reply is entered.
  d.dispatch(f.ctx(), "read_logs", json{{"id", "x"}}, [&](Result<ordered_json>) {
    ++calls;
    throw std::runtime_error("shell gone");
  });
  EXPECT_EQ(calls, 1);
}

TEST(Dispatcher, AtOnceCommandsAnswerBeforeReturningAndTasksRunElsewhere) {
  Dispatcher d;
  CommandFixture f;
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> release{false};
  // Each handler answers whether it runs on the caller's thread, so the result itself shows where
  // the command ran.
  d.register_handler("read_logs", [&](state::AppContext&, const json&) -> Result<ordered_json> {
    return std::this_thread::get_id() == caller;
  });
  // Holds the task until the test lets it go, which makes the check for zero answers below
  // independent of timing. If dispatch ran this handler inline, the test would hang here instead
  // of failing.
  d.register_handler("snapshot", [&](state::AppContext&, const json&) -> Result<ordered_json> {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::this_thread::get_id() == caller;
  });

  Answers at_once;
  d.dispatch(f.ctx(), "read_logs", json{{"id", "x"}}, at_once.reply());
  // Checked without waiting, because the answer of an at-once command must already be there.
  ASSERT_EQ(at_once.count(), 1u);
  EXPECT_EQ(*at_once.got[0], true);

  Answers task;
  d.dispatch(f.ctx(), "snapshot", json::object(), task.reply());
  // An EXPECT on purpose of control flow: an ASSERT that failed here would leave the test before
  // release is set, with the task still looping on a local that is gone.
  EXPECT_EQ(task.count(), 0u) << "a task answers after dispatch returns";
  release = true;
  ASSERT_TRUE(task.wait_for(1));
  EXPECT_EQ(*task.got[0], false);
}

// The arguments reach the task whole, by a move: a recursive copy of a value
// nested this deep would overflow the caller's stack.
TEST(Dispatcher, TaskArgumentsAreMovedNotCopied) {
  Dispatcher d;
  CommandFixture f;
  constexpr std::size_t levels = 200000;
  d.register_handler("snapshot", [&](state::AppContext&, const json& args) -> Result<ordered_json> {
    std::size_t depth = 0;
    // Walks down the first elements without recursion. The innermost array is empty and ends the
    // walk, so two nested levels under the outer array count as 2.
    for (const json* v = &args["deep"]; v->is_array() && !v->empty(); v = &(*v)[0]) ++depth;
    return depth;
  });
  json deep = json::array();
  json* innermost = &deep;
  // Each round puts an empty array into the current innermost one and steps into it, so the
  // nesting is built in a loop and not on the stack.
  for (std::size_t i = 0; i < levels; ++i) innermost = &innermost->emplace_back(json::array());
  json args = json::object();
  // Moved, since copying the value here would itself recurse through all the levels.
  args["deep"] = std::move(deep);

  Answers task;
  d.dispatch(f.ctx(), "snapshot", std::move(args), task.reply());
  ASSERT_TRUE(task.wait_for(1));
  ASSERT_TRUE(task.got[0].has_value()) << task.got[0].error();
  EXPECT_EQ(*task.got[0], levels);
}

TEST(Dispatcher, RegistrationOnlyForNamesInTheTable) {
  Dispatcher d;
  auto handler = [](state::AppContext&, const json&) -> Result<ordered_json> { return nullptr; };
  // Registration matches names as strictly as dispatch does: "Snapshot" is refused although
  // "snapshot" is in the table.
  EXPECT_FALSE(d.register_handler("no_such_command", handler));
  EXPECT_FALSE(d.register_handler("Snapshot", handler));
  EXPECT_TRUE(d.register_handler("snapshot", handler));
}

// No dispatcher of its own is passed in these calls, and nothing is registered here: the answers
// come from handlers that the folders plugged in.
TEST(Dispatcher, TheProcessDispatcherCarriesTheShellsOwnCommands) {
  CommandFixture f;
  auto answer = f.call("game_error_pending");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Null means that no error is waiting. It also shows that the state was present, since the
  // handler fails without it.
  EXPECT_TRUE(answer->is_null());
  // Cancelling an id that has no job is a success, not an error.
  answer = f.call("cancel_job", {{"id", "never-started"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // A folder's command runs its own handler, not the "not yet" answer.
  answer = f.call("multiplayer_recommend", {{"id", "i"}, {"mode", "world"}});
  ASSERT_FALSE(answer.has_value());
  // The message comes from the handler's own look-up of instance "i", which shows that the handler
  // ran.
  EXPECT_EQ(answer.error(), "找不到这个实例，请刷新列表。");
}

}  // namespace
}  // namespace quendari::app
