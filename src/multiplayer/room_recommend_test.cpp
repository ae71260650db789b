// multiplayer_recommend through the dispatcher: the local bounds from a
// machine the test chooses, the AI answer through a loopback service, and
// every answer kept inside the bounds.
#include "multiplayer/room_recommend.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "assistant/ai_client.hpp"
#include "core/build_config.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "platform/memory_secret_store.hpp"
#include "platform/system_facts.hpp"
#include "state/credentials.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/fake_server.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::json;

constexpr const char* kRecommendAiHost = "ai.example.test";
constexpr const char* kRecommendKey = "sk-room-test-key-9f8e7d";
// Differs from the user's key, so the Authorization header shows which of the two was sent.
constexpr const char* kRecommendBuiltinKey = "builtin-room-key-5566";
// The prompt is written out again instead of using the header's constant, so a change to that
// constant makes the request test fail.
constexpr const char* kRoomPromptText =
    "你是Minecraft联机配置助手。根据真实硬件与内存压力给出保守建议，不要承诺稳定帧率或TPS。返回JSON {max_players:1到20整数,"
    "memory_mb:至少512且不超过safe_memory_mb,reason:60个中文字以内}。maximum_players是硬性上限，不得超过。内存压力大时降低人数。"
    "世界联机同时运行客户端，需保留客户端内存。网络RTT不是带宽，不得据此虚构带宽。";
constexpr const char* kRecommendLocalReasonText = "AI 建议暂不可用，已按当前可用内存和逻辑核心数保守计算。";

quendari::fakes::FakeServer::Options recommend_ai_hosts() {
  quendari::fakes::FakeServer::Options options;
  options.hosts.push_back(kRecommendAiHost);
  return options;
}

// A chat-completions answer whose first choice says `content`.
std::string chat_saying(const std::string& content) {
  return json{{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}}.dump();
}

// Drives the command through the dispatcher with memory, processor count, stored keys and the AI
// host all replaced. By default there is an instance but no key; a test that wants the service
// asked calls provider first.
class RoomRecommend : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test keeps its own pointer to the store, so provider can add a key after the credentials
    // were switched over to it.
    store = std::make_shared<platform::MemorySecretStore>();
    state::reset_credentials_for_testing(store);
    f.state->net_overrides = ai.overrides();
    state::Instance instance;
    instance.id = "inst";
    instance.name = "inst";
    instance.version = "1.20.1";
    instance.loader = "vanilla";
    (**f.state->config.lock()).instances.push_back(instance);
    // The default machine gives 8,192 MB, the half of its total, and 16 players, twice its 8
    // cores.
    machine(16384, 10000, "normal", 8);
  }
  void TearDown() override {
    // The processor count, built-in key and credential store are shared by the whole process, so
    // each replacement is undone here.
    platform::set_processor_count_source(nullptr);
    assistant::set_builtin_ai_key_for_testing(std::nullopt);
    state::reset_credentials_for_testing(nullptr);
  }
  void machine(std::uint64_t total, std::uint64_t available, const char* pressure, unsigned cores) {
    // The values are captured by copy because the function is called later, when machine has
    // already returned.
    mp->machine_memory = [=]() -> Result<platform::MemoryStatus> {
      return platform::MemoryStatus{total, available, pressure};
    };
    platform::set_processor_count_source([cores] { return cores; });
  }
  // A provider at the loopback AI host with a stored key.
  void provider(const std::string& model = "room-model") {
    // Without a stored key the command answers locally and sends nothing, as the first test
    // checks.
    store->put("provider-key", kRecommendKey);
    auto config = f.state->config.lock();
    (**config).settings.provider_url = "https://ai.example.test/v1";
    (**config).settings.model = model;
  }
  void answer(std::string body) {
    ai.route(kRecommendAiHost, "/v1/chat/completions", {.body = std::move(body), .content_type = "application/json"});
  }
  Result<nlohmann::ordered_json> recommend(const json& extra = json::object()) {
    json args{{"id", "inst"}, {"mode", "server"}};
    // Adds keys such as "latencyMs", and would replace the default id or mode if extra named them.
    args.update(extra);
    return f.call("multiplayer_recommend", args);
  }
  std::vector<quendari::fakes::LoggedRequest> chats() const {
    // Filtered by path and not by host, so requests to the built-in service are counted too.
    std::vector<quendari::fakes::LoggedRequest> out;
    for (auto& r : ai.requests())
      if (r.path == "/v1/chat/completions") out.push_back(r);
    return out;
  }

  // Declared first and so destroyed last: the server outlives the fixture whose requests are
  // directed to it.
  quendari::fakes::FakeServer ai{recommend_ai_hosts()};
  quendari::fakes::CommandFixture f;
  std::shared_ptr<Multiplayer> mp = f.app->state<Multiplayer>();
  std::shared_ptr<platform::MemorySecretStore> store;
};

TEST_F(RoomRecommend, LocalBoundsWithoutAServiceKey) {
  struct Case {
    std::uint64_t total, available;
    unsigned cores;
    std::uint64_t memory_mb, players;
    unsigned shown_cores;
  };
  // In the second row 1,500 MB leaves nothing after the reserve, so memory rises to the floor of
  // 512 and players to 1. The last two rows differ only in cores: memory allows 6 players, but two
  // cores allow 2 × 2 = 4.
  const std::vector<Case> cases = {
      {16384, 10000, 8, 8192, 16, 8},  // half the total; twice the cores
      {8192, 1500, 8, 512, 1, 8},      // nothing beyond the reserve
      {6000, 5000, 4, 2816, 6, 4},     // 3,000 cut to a multiple of 256
      {6000, 5000, 0, 2816, 4, 2},     // a system that cannot count counts 2
  };
  for (const auto& c : cases) {
    machine(c.total, c.available, "warning", c.cores);
    auto answer = recommend();
    ASSERT_TRUE(answer) << answer.error();
    // The expected object sorts its keys while the answer keeps its own order, so equal text also
    // proves that the answer's keys are in ascending order.
    EXPECT_EQ(answer->dump(), json({{"available_mb", c.available},
                                    {"cores", c.shown_cores},
                                    {"max_players", c.players},
                                    {"memory_mb", c.memory_mb},
                                    {"pressure", "warning"},
                                    {"reason", kRecommendLocalReasonText},
                                    {"source", "local"},
                                    {"total_mb", c.total}})
                                  .dump())
        << c.total << "/" << c.available << " with " << c.cores << " cores";
  }
  EXPECT_TRUE(ai.requests().empty()) << "nothing is sent without a key";
}

TEST_F(RoomRecommend, TheServiceAnswerIsKeptWithinTheBounds) {
  provider();
  // One byte per character, so the cut at 80 characters falls at byte 80. The Chinese text is 255
  // bytes long and has to keep 240, which a cut by bytes would get wrong.
  const std::string long_reason(120, 'x');
  std::string chinese_reason;
  for (int i = 0; i < 85; ++i) chinese_reason += "人";  // three bytes each
  struct Case {
    const char* what;
    json content;
    std::uint64_t players, memory_mb;
    std::string reason;
  };
  // Bounds: 16 players, 8,192 MB.
  const std::vector<Case> cases = {
      {"as asked", {{"max_players", 6}, {"memory_mb", 4096}, {"reason", "够用"}}, 6, 4096, "够用"},
      {"players 50", {{"max_players", 50}, {"memory_mb", 4096}, {"reason", "r"}}, 16, 4096, "r"},
      {"players 0", {{"max_players", 0}, {"memory_mb", 4096}, {"reason", "r"}}, 1, 4096, "r"},
      {"players 1.5", {{"max_players", 1.5}, {"memory_mb", 4096}, {"reason", "r"}}, 16, 4096, "r"},
      {"players -1", {{"max_players", -1}, {"memory_mb", 4096}, {"reason", "r"}}, 16, 4096, "r"},
      {"memory 300", {{"max_players", 4}, {"memory_mb", 300}, {"reason", "r"}}, 4, 512, "r"},
      {"memory 1000", {{"max_players", 4}, {"memory_mb", 1000}, {"reason", "r"}}, 4, 768, "r"},
      {"memory 100000", {{"max_players", 4}, {"memory_mb", 100000}, {"reason", "r"}}, 4, 8192, "r"},
      {"memory -5", {{"max_players", 4}, {"memory_mb", -5}, {"reason", "r"}}, 4, 8192, "r"},
      {"reason of 120", {{"max_players", 4}, {"memory_mb", 1024}, {"reason", long_reason}}, 4, 1024,
       long_reason.substr(0, 80)},
      {"reason of 85 characters", {{"max_players", 4}, {"memory_mb", 1024}, {"reason", chinese_reason}}, 4, 1024,
       chinese_reason.substr(0, 80 * 3)},
      {"no reason", {{"max_players", 4}, {"memory_mb", 1024}}, 4, 1024, "根据当前硬件建议"},
      {"not an object", json::array({1, 2}), 16, 8192, "根据当前硬件建议"},
  };
  for (const auto& c : cases) {
    // Dumped to text first, because the verdict travels as a string inside the chat message.
    answer(chat_saying(c.content.dump()));
    auto got = recommend();
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    // Expected even where every value fell back: parsable content counts as an answer from the
    // service.
    EXPECT_EQ((*got)["source"], "ai-medium") << c.what;
    EXPECT_EQ((*got)["max_players"], c.players) << c.what;
    EXPECT_EQ((*got)["memory_mb"], c.memory_mb) << c.what;
    EXPECT_EQ((*got)["reason"], c.reason) << c.what;
    EXPECT_EQ((*got)["cores"], 8) << c.what;
  }
}

TEST_F(RoomRecommend, AnythingWrongWithTheServiceGivesTheLocalAnswer) {
  provider();
  // Reused in the rows on status and size, so that only the status or the length can be what makes
  // them fail.
  const std::string valid = chat_saying(R"({"max_players":3,"memory_mb":1024,"reason":"r"})");
  struct Case {
    const char* what;
    quendari::fakes::Route route;
    const char* source;
  };
  // The last two rows stand on either side of a body limit of 131,072 bytes. The padding is spaces
  // after the JSON, which the parser ignores, so both bodies would parse alike and only one byte
  // of length decides.
  const std::vector<Case> cases = {
      {"status 500", {.status = 500, .body = valid}, "local"},
      {"body not JSON", {.body = "<html>"}, "local"},
      {"no content", {.body = R"({"choices":[{"message":{"role":"assistant"}}]})"}, "local"},
      {"content not JSON", {.body = chat_saying("三个人")}, "local"},
      {"131,073 bytes", {.body = valid + std::string(131'073 - valid.size(), ' ')}, "local"},
      {"131,072 bytes", {.body = valid + std::string(131'072 - valid.size(), ' ')}, "ai-medium"},
  };
  for (const auto& c : cases) {
    ai.route(kRecommendAiHost, "/v1/chat/completions", c.route);
    auto got = recommend();
    // A failing service must not make the command fail.
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ((*got)["source"], c.source) << c.what;
    if (std::string(c.source) == "local") {
      EXPECT_EQ((*got)["reason"], kRecommendLocalReasonText) << c.what;
    }
  }
  // One request for each case: the service was really asked every time, and no failure was tried
  // again.
  EXPECT_EQ(chats().size(), cases.size());
}

TEST_F(RoomRecommend, TheRequestBodyAndItsModel) {
  // Bounds of 2,816 MB and 6 players, which appear again in the expected request text.
  machine(6000, 5000, "normal", 4);
  const std::string builtin_host = std::string(build::builtin_ai_base_url).substr(8);
  assistant::set_builtin_ai_key_for_testing(kRecommendBuiltinKey);
  struct Case {
    std::string url, host, key, model;
    json latency;
    const char* latency_text;
  };
  // The user's key is stored in both cases, yet the built-in address must be sent the built-in key
  // and the fixed model instead of the configured "room-model".
  const std::vector<Case> cases = {
      {"https://ai.example.test/v1", kRecommendAiHost, kRecommendKey, "room-model", 87, "87"},
      {build::builtin_ai_base_url, builtin_host, kRecommendBuiltinKey, "gpt-5.6-sol", nullptr, "null"},
  };
  for (const auto& c : cases) {
    // Stores the key and sets the example address, which the next line replaces with the case's
    // own. provider has given back the configuration lock by then, so it can be taken again.
    provider();
    (**f.state->config.lock()).settings.provider_url = c.url;
    // The reply names only the players, so memory and reason have to come from the bound and the
    // default text.
    ai.route(c.host, "/v1/chat/completions", {.body = chat_saying(R"({"max_players":2})")});
    // Requests add up over the loop, so each case is measured from the count before it.
    const auto before = chats().size();
    auto got = recommend(c.latency.is_null() ? json{{"latencyMs", nullptr}} : json{{"latencyMs", c.latency}});
    ASSERT_TRUE(got) << got.error();
    auto sent = chats();
    ASSERT_EQ(sent.size(), before + 1) << c.url;
    EXPECT_EQ(sent.back().host, c.host);
    EXPECT_EQ(sent.back().header("Authorization"), "Bearer " + c.key);
    // The facts are JSON placed inside a JSON string, which is why their quotes arrive escaped.
    const std::string user =
        std::string(R"({\"loader\":\"vanilla\",\"logical_cores\":4,\"maximum_players\":6,)") +
        R"(\"memory\":{\"available_mb\":5000,\"pressure\":\"normal\",\"total_mb\":6000},\"mode\":\"server\",)" +
        R"(\"relay_https_ms\":)" + c.latency_text + R"(,\"safe_memory_mb\":2816,\"version\":\"1.20.1\"})";
    // The body is compared as text, so its key order, its lack of spaces and the wording of the
    // prompt are all fixed here.
    EXPECT_EQ(sent.back().body,
              R"({"max_completion_tokens":1200,"messages":[{"content":")" + std::string(kRoomPromptText) +
                  R"(","role":"system"},{"content":")" + user + R"(","role":"user"}],"model":")" + c.model +
                  R"(","reasoning_effort":"medium","response_format":{"type":"json_object"}})")
        << c.url;
    EXPECT_EQ(got->dump(), R"({"available_mb":5000,"cores":4,"max_players":2,"memory_mb":2816,"pressure":"normal",)"
                           R"("reason":"根据当前硬件建议","source":"ai-medium","total_mb":6000})");
  }
}

// Neither failure falls back to the local answer: without an instance there is nothing to
// recommend for, and without a memory reading there are no bounds to compute.
TEST_F(RoomRecommend, UnknownInstanceAndUnreadableMemory) {
  auto unknown = f.call("multiplayer_recommend", {{"id", "nope"}, {"mode", "world"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "找不到这个实例，请刷新列表。");
  // Replaces the reading set up for the default machine; the error text has to come through the
  // command unchanged.
  mp->machine_memory = []() -> Result<platform::MemoryStatus> { return fail("无法读取 Linux 实际物理内存"); };
  auto memory = recommend();
  ASSERT_FALSE(memory);
  EXPECT_EQ(memory.error(), "无法读取 Linux 实际物理内存");
}

}  // namespace
}  // namespace quendari::multiplayer
