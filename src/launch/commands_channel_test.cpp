// The option commands as the interface reaches them: JSON over the loopback
// command channel, answered by the handlers this folder binds.
#include "launch/commands.hpp"

#include <gtest/gtest.h>

#include "launch/launch_options.hpp"
#include "launch/launch_test_support.hpp"
#include "platform/channel/http_channel.hpp"
#include "platform/runtime/runtime.hpp"
#include "tests/fakes/loopback_http_client.hpp"

namespace quendari::launch {
namespace {

using nlohmann::json;

// Puts a real HTTP channel in front of the handlers. A request goes from invoke over the loopback
// port to options.invoke, which looks the name up in command_bindings; the handler runs against
// the fixture's context and its result travels back through `reply`.
struct ChannelFixture : testing::LaunchFixture {
  std::shared_ptr<platform::HttpChannel> channel;
  const std::string token = "launch-test-token";

  ChannelFixture() {
    platform::HttpChannel::Options options;
    options.token = token;
    options.invoke = [this](std::string command, json args, platform::HttpChannel::Reply reply) {
      for (const auto& binding : command_bindings()) {
        if (binding.name != command) continue;
        // The handler runs as its own task while the channel's callback returns at once. The
        // lambda keeps its own handler because the binding list is gone once the loop is left;
        // args can be moved since no further binding is tried.
        runtime::spawn([this, handler = binding.handler, args = std::move(args), reply] {
          auto c = ctx();
          reply(handler(c, args));
        });
        return;
      }
      reply(fail("Command " + command + " not found"));
    };
    options.assets = [](std::string_view) { return std::optional<platform::Asset>(); };
    auto started = platform::HttpChannel::start(std::move(options));
    EXPECT_TRUE(started);
    channel = *started;
  }
  // Stops the channel while `token` and the base fixture still exist, because the callback holds
  // `this`.
  ~ChannelFixture() { channel->stop(); }

  fakes::HttpReply invoke(std::string_view command, const json& body) {
    return fakes::http_call(channel->port(), "POST", "/invoke/" + std::string(command),
                                        {{"Authorization", "Bearer " + token}}, body.dump());
  }
};

TEST(LaunchCommandsChannel, ShowAndSaveOptions) {
  ChannelFixture f;
  auto shown = f.invoke("instance_launch_options", {{"id", "inst"}});
  EXPECT_EQ(shown.status, 200);
  // Compared as raw text, so the order of the keys is checked along with the defaults.
  EXPECT_EQ(shown.body,
            R"({"signature":"Quendari","window_mode":"default","auto_language":null,"agents":[],"auto_join":false,)"
            R"("server_address":"","java_path":"","garbage_collector":"auto"})");

  auto saved = f.invoke("save_launch_options",
                        {{"id", "inst"}, {"options", {{"window_mode", "maximized"}, {"auto_language", true}}}});
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, "null");
  // Reads the options back through a second command, which shows that the save outlived its own
  // request.
  auto again = f.invoke("instance_launch_options", {{"id", "inst"}});
  EXPECT_EQ(json::parse(again.body)["window_mode"], "maximized");
  EXPECT_EQ(json::parse(again.body)["auto_language"], true);

  // A refused command answers 400 with its message as a JSON string, hence the parse before
  // comparing.
  auto refused = f.invoke("save_launch_options", {{"id", "inst"}, {"options", {{"garbage_collector", "ZGC"}}}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(json::parse(refused.body), "请选择有效的垃圾回收器。");
  auto unknown = f.invoke("instance_launch_options", {{"id", "nope"}});
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(json::parse(unknown.body), "找不到这个实例，请刷新列表。");
}

}  // namespace
}  // namespace quendari::launch
