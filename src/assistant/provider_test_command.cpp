/*
 * Asks the configured AI service for its model list and reduces the answer to two facts: which
 * offered ids belong to the built-in family, and whether the configured model is among them. The
 * online probe, settings, key, client and address are checked in that order, and the first failure
 * returns as text for the user, so the list request goes out only when all have passed. The
 * command wrapper turns the result into JSON.
 */
#include "assistant/provider_test_command.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assistant/ai_client.hpp"
#include "assistant/ai_url.hpp"
#include "state/app_http_client.hpp"
#include "net/online_probe.hpp"
#include "state/app_state.hpp"

namespace quendari::assistant {
namespace {

constexpr const char* kNoAnswer = "AI 服务连接超时或 TLS 失败，请检查服务地址和直连网卡。";
constexpr const char* kBadModelList = "模型列表格式错误";
constexpr const char* kSettingsUnreadable = "读取设置失败";
// A model list is small; anything this large is not one.
constexpr std::size_t kModelListLimit = 8 * 1024 * 1024;

}  // namespace

// A malformed entry is skipped without spoiling the rest: {"data":[{"id":"a"},{"id":5},"x"]} gives
// just "a".
std::vector<std::string> offered_model_ids(const nlohmann::json& body) {
  std::vector<std::string> ids;
  if (!body.is_object()) return ids;
  auto data = body.find("data");
  if (data == body.end() || !data->is_array()) return ids;
  for (const auto& member : *data) {
    if (!member.is_object()) continue;
    auto id = member.find("id");
    if (id != member.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

Result<ProviderTestResult> provider_test(state::AppState& state) {
  auto shared = app_http_client(state);
  const bool online = shared && net::probe_online(*shared, state.timeouts.online_probe);
  if (!online) return fail(net::OFFLINE_MESSAGE);

  state::Settings settings;
  {
    // Copying the settings lets the lock go at the end of this block, before the slow request.
    auto config = state.config.lock();
    if (!config) return fail(kSettingsUnreadable);
    settings = (**config).settings;
  }

  auto key = provider_api_key(settings.provider_url);
  if (!key) return fail(key.error());
  auto client = build_ai_client(state, settings.api_interface);
  if (!client) return fail(client.error());
  auto base = normalize_api_url(settings.provider_url);
  if (!base) return fail(base.error());

  net::RequestOptions options;
  options.timeout = state.timeouts.provider_test_request;
  options.body_limit = kModelListLimit;
  auto request = net::Request::get(*base + "/v1/models").header("Authorization", "Bearer " + *key);
  auto answer = client->fetch(request, options);
  if (!answer) {
    // A body beyond the limit arrived, so it is the list that is wrong.
    if (answer.error().kind == net::HttpErrorKind::too_large) return fail(kBadModelList);
    return fail(kNoAnswer);
  }
  // Judged before the body is parsed, so a 401 with an HTML page still reports 401; a 302 ends
  // here too.
  if (answer->status < 200 || answer->status > 299)
    return fail(fmt::format("AI 服务返回 HTTP {}。请检查密钥与接口权限。", answer->status));

  auto body = nlohmann::json::parse(answer->body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return fail(kBadModelList);

  ProviderTestResult result;
  const auto offered = offered_model_ids(body);
  for (const auto& id : offered)
    if (is_builtin_model(id)) result.matches.push_back(id);
  // Searches the whole offer, not `matches`, so a configured model outside the built-in family can
  // still be found.
  result.model_available = std::find(offered.begin(), offered.end(), settings.model) != offered.end();
  return result;
}

Result<nlohmann::ordered_json> provider_test_command(state::AppContext& ctx, const nlohmann::json&) {
  auto result = provider_test(*ctx.state);
  if (!result) return fail(result.error());
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["matches"] = result->matches;
  answer["model_available"] = result->model_available;
  return answer;
}

}  // namespace quendari::assistant
