/*
 * Runs the provider check through its command wrapper against a fake server on this machine, with
 * an in-memory secret store and a temporary data folder. The fixture starts from a working setup:
 * online, a stored key, a configured address and a good model list. Each fixture test then changes
 * one or more of these and compares the exact text of the result, often also looking at which
 * requests reached the server. A last test, without the fixture, covers how built-in addresses and
 * model names are recognized.
 */
#include "assistant/provider_test_command.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "assistant/ai_client.hpp"
#include "net/online_probe.hpp"
#include "platform/headless_app.hpp"
#include "platform/memory_secret_store.hpp"
#include "state/credentials.hpp"
#include "state/state_file.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::assistant {
namespace {

using nlohmann::json;

constexpr const char* kHost = "ai.example.test";
constexpr const char* kKey = "sk-test-7f3a9c2e";
// Each entry probes one rule: "gpt-4o" is offered but outside the built-in family,
// "consolidated-v2" is inside it through the "sol" in its middle, and "Sol-upper" is outside
// because case counts. The number, the missing id and the bare text must be skipped without
// failing the list.
constexpr const char* kModels = R"({"object":"list","data":[
  {"id":"gpt-5.6-sol"},{"id":"gpt-4o"},{"id":"consolidated-v2"},{"id":"mini-5.6"},
  {"id":5},{"name":"no id"},"text",{"id":"Sol-upper"}]})";

fakes::FakeServer::Options server_options() {
  fakes::FakeServer::Options options;
  options.hosts.push_back(kHost);
  return options;
}

class ProviderTest : public ::testing::Test {
 protected:
  // The state has to be loaded before configure() is called, since that locks the config inside
  // it; the ASSERT stops the setup before a failed load would be dereferenced.
  void SetUp() override {
    store_ = std::make_shared<platform::MemorySecretStore>();
    state::reset_credentials_for_testing(store_);
    store_->put("provider-key", kKey);
    auto loaded = state::load_state(dir_.path());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    state_ = *loaded;
    state_->net_overrides = server_.overrides();
    state_->timeouts.online_probe = std::chrono::milliseconds(3000);
    set_online(true);
    configure("https://ai.example.test/v1/", "gpt-4o", "");
    server_.route(kHost, "/v1/models", {.body = kModels, .content_type = "application/json"});
  }
  // Both overrides live outside the fixture, so they would carry over into the next test if they
  // were not reset here.
  void TearDown() override {
    set_builtin_ai_key_for_testing(std::nullopt);
    state::reset_credentials_for_testing(nullptr);
  }

  // The probe takes a 204 as online and a 503 as offline.
  void set_online(bool online) {
    server_.answer_probe_sites(online ? 204 : 503);
  }
  // The config lock is held until this returns, so a following run() can take it again.
  void configure(const std::string& url, const std::string& model, const std::string& interface) {
    auto config = state_->config.lock();
    (**config).settings.provider_url = url;
    (**config).settings.model = model;
    (**config).settings.api_interface = interface;
  }
  // Goes through the JSON command rather than provider_test(), so the shape of the answer is
  // tested along with the check.
  Result<nlohmann::ordered_json> run() {
    state::AppContext ctx{app_, state_};
    auto result = provider_test_command(ctx, json::object());
    // Whatever happened, the key is never part of an answer.
    if (result) EXPECT_EQ(result->dump().find(kKey), std::string::npos);
    else EXPECT_EQ(result.error().find(kKey), std::string::npos) << result.error();
    return result;
  }
  // Filters by path because the same server also answers the probe sites.
  std::vector<fakes::LoggedRequest> model_requests() {
    std::vector<fakes::LoggedRequest> found;
    for (auto& r : server_.requests())
      if (r.path == "/v1/models") found.push_back(r);
    return found;
  }

  fakes::TempDir dir_;
  // Members are destroyed in reverse order, so the fixture lets go of the state, which carries
  // this server's overrides, before the server itself goes.
  fakes::FakeServer server_{server_options()};
  platform::HeadlessApp app_;
  std::shared_ptr<platform::MemorySecretStore> store_;
  std::shared_ptr<state::AppState> state_;
};

TEST_F(ProviderTest, ListsTheBuiltInFamilyAndFindsTheModel) {
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  // The text comparison relies on ordered_json keeping insertion order. "gpt-4o" is missing from
  // the matches, yet the model is available, because the two answers are worked out separately.
  EXPECT_EQ(result->dump(), R"({"matches":["gpt-5.6-sol","consolidated-v2","mini-5.6"],"model_available":true})");

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(requests[0].header("User-Agent"), "Quendari/0.6.22");
  EXPECT_EQ(requests[0].remote_addr, "127.0.0.1");

  // The model must be offered exactly.
  configure("https://ai.example.test", "GPT-4o", "");
  // The list still offers "gpt-4o"; the capital letters alone make the difference.
  result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["model_available"], false);
}

TEST_F(ProviderTest, AnswersOfTheServiceThatAreNotAModelList) {
  struct Case { fakes::Route route; std::string outcome; };
  // An outcome is either the dumped result or the error text. A body that does not parse, the
  // empty one included, is an error, while valid JSON without an array in `data` counts as a
  // service that offers nothing.
  const std::vector<Case> cases = {
      {{.status = 401, .body = R"({"error":"bad key"})"}, "AI 服务返回 HTTP 401。请检查密钥与接口权限。"},
      {{.status = 500}, "AI 服务返回 HTTP 500。请检查密钥与接口权限。"},
      {{.body = "<html>not json</html>"}, "模型列表格式错误"},
      {{.body = ""}, "模型列表格式错误"},
      {{.body = R"({"data":{"id":"gpt-5.6-sol"}})"}, R"({"matches":[],"model_available":false})"},
      {{.body = R"([{"id":"gpt-5.6-sol"}])"}, R"({"matches":[],"model_available":false})"},
      {{.body = R"({"object":"list"})"}, R"({"matches":[],"model_available":false})"},
  };
  for (const auto& c : cases) {
    server_.route(kHost, "/v1/models", c.route);
    auto result = run();
    EXPECT_EQ(result ? result->dump() : result.error(), c.outcome) << c.route.body;
  }
}

// Once the head has arrived, a body that stalls is the list's fault, and a
// refusal keeps its status whatever its body does.
TEST_F(ProviderTest, AStalledBodyIsJudgedByWhatArrived) {
  // One second is shorter than the 3000 ms delay in the last case, so that request times out
  // before any head arrives and gets the connection message. In the other two the head is there in
  // time, and the status decides: 200 goes on to the parser, which rejects the cut list, and 401
  // is reported as it is.
  state_->timeouts.provider_test_request = std::chrono::seconds(1);
  struct Case { fakes::Route route; std::string outcome; };
  const std::vector<Case> cases = {
      {{.body = kModels, .stall_after = 10}, "模型列表格式错误"},
      {{.status = 401, .body = R"({"error":"bad key"})", .stall_after = 3}, "AI 服务返回 HTTP 401。请检查密钥与接口权限。"},
      {{.delay_before_head = std::chrono::milliseconds(3000)}, "AI 服务连接超时或 TLS 失败，请检查服务地址和直连网卡。"},
  };
  for (const auto& c : cases) {
    server_.route(kHost, "/v1/models", c.route);
    auto result = run();
    EXPECT_EQ(result ? result->dump() : result.error(), c.outcome) << c.route.status;
  }
}

TEST_F(ProviderTest, ARedirectIsNotFollowed) {
  server_.route(kHost, "/v1/models", {.redirect_to = "https://ai.example.test/elsewhere"});
  // The target would give a valid list, so following the redirect would turn this run into a
  // success.
  server_.route(kHost, "/elsewhere", {.body = kModels});
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "AI 服务返回 HTTP 302。请检查密钥与接口权限。");
  EXPECT_EQ(server_.count("/elsewhere"), 0u);
}

TEST_F(ProviderTest, BindsToTheConfiguredInterface) {
  configure("https://ai.example.test", "gpt-4o", " 127.0.0.2 ");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].remote_addr, "127.0.0.2");

  // An address this machine does not have cannot carry the request.
  configure("https://ai.example.test", "gpt-4o", "192.0.2.77");
  result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "AI 服务连接超时或 TLS 失败，请检查服务地址和直连网卡。");
  // Still the one request of the first run: the failed bind sent nothing.
  EXPECT_EQ(model_requests().size(), 1u);

  // An interface name is refused with a message of its own, unlike an address that cannot be
  // bound.
  configure("https://ai.example.test", "gpt-4o", "lo");
  result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Linux 直连绑定请填写物理网卡的本机 IP 地址。");
}

TEST_F(ProviderTest, OfflineIsCheckedFirst) {
  set_online(false);
  state_->config.mark_broken();  // not even the settings are read
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), net::OFFLINE_MESSAGE);
  // The secret store counts its reads, which shows that the key was not fetched either.
  EXPECT_EQ(store_->gets.load(), 0);
  EXPECT_TRUE(model_requests().empty());

  // The config is still broken, so passing the probe now brings out the next failure in the order.
  set_online(true);
  result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "读取设置失败");
}

TEST_F(ProviderTest, KeyChoice) {
  // No stored key for a service of the user's choice.
  state::reset_credentials_for_testing(std::make_shared<platform::MemorySecretStore>());
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "系统凭据库中没有这项凭据。");
  EXPECT_TRUE(model_requests().empty());

  // The built-in service: without a key in this build it is unavailable.
  const std::string builtin_host(std::string_view(build::builtin_ai_base_url).substr(8));
  server_.route(builtin_host, "/v1/models", {.body = kModels});
  configure(std::string(build::builtin_ai_base_url) + "/v1/", "gpt-5.6-sol", "");
  set_builtin_ai_key_for_testing(std::string());
  result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "内置 AI 连接不可用");

  set_builtin_ai_key_for_testing("builtin-test-key");
  result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["model_available"], true);
  auto requests = server_.requests();
  // Picks the request by host as well as path, which model_requests() does not do.
  auto sent = std::find_if(requests.begin(), requests.end(),
                           [&](const auto& r) { return r.host == builtin_host && r.path == "/v1/models"; });
  ASSERT_NE(sent, requests.end());
  // The secret store is empty at this point, so the key can only have come from the built-in
  // override.
  EXPECT_EQ(sent->header("Authorization"), "Bearer builtin-test-key");
}

TEST(AiEndpoint, BuiltInRecognitionAndModelFamily) {
  const std::string base = build::builtin_ai_base_url;
  EXPECT_TRUE(is_builtin_ai_endpoint(base));
  EXPECT_TRUE(is_builtin_ai_endpoint(base + "/v1/"));
  // Trailing slashes and repeated "/v1" endings are ignored, but the next cases show that case
  // counts, a leading space is not trimmed and another path makes it a different service.
  EXPECT_TRUE(is_builtin_ai_endpoint(base + "/v1/v1//"));
  EXPECT_FALSE(is_builtin_ai_endpoint(base + "/V1"));
  EXPECT_FALSE(is_builtin_ai_endpoint(" " + base));
  EXPECT_FALSE(is_builtin_ai_endpoint(base + "/api"));

  // A name belongs to the family when it contains "5.6" or "sol" anywhere, in exactly that case;
  // "5,6" and "5-6" show that the dot is literal.
  for (const char* yes : {"gpt-5.6-sol", "x5.6", "consolidate", "sol"}) EXPECT_TRUE(is_builtin_model(yes)) << yes;
  for (const char* no : {"gpt-4o", "Sol", "5,6", "5-6", ""}) EXPECT_FALSE(is_builtin_model(no)) << no;
}

}  // namespace
}  // namespace quendari::assistant
