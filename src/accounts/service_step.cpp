/*
 * Sends one sign-in request and turns its answer into JSON, and builds the POST requests used for
 * it. run_service_step covers connection failures with not_answered, then leaves status, size and
 * parsing to read_json_response, which words its errors with the step's label.
 */
#include "accounts/service_step.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "net/app_http_client.hpp"
#include "net/json_depth.hpp"

namespace quendari::accounts {
namespace {

// Far above any answer of these services; a larger one is not theirs.
constexpr std::size_t kAnswerLimit = 4 * 1024 * 1024;

}  // namespace

Result<nlohmann::json> read_json_response(net::Transfer& transfer, std::string_view label) {
  // Checked before the body is read, so an error page is reported by its status, not as bad JSON.
  const int status = transfer.head().status;
  if (status < 200 || status > 299) return fail(fmt::format("{}失败（HTTP {}）", label, status));
  const std::string unreadable = fmt::format("{}返回数据格式错误", label);
  std::string body;
  for (;;) {
    auto piece = transfer.next();
    if (!piece) return fail(unreadable);
    if (!*piece) break;
    // Tested before appending, so the body never holds more than 4 MiB; exactly 4 MiB still
    // passes.
    if (body.size() + (*piece)->size() > kAnswerLimit) return fail(unreadable);
    body.append(**piece);
  }
  // Too deep a nesting is refused before parsing and gives the same message as broken JSON.
  if (net::json_nesting_depth(body) > net::MAX_JSON_DEPTH) return fail(unreadable);
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return fail(unreadable);
  return value;
}

Result<nlohmann::json> run_service_step(const state::AppState& state, const net::Request& request,
                                        std::string_view not_answered, std::string_view label) {
  auto client = net::app_http_client(state);
  if (!client) return fail(std::string(not_answered));
  auto transfer = client->open(request);
  if (!transfer) return fail(std::string(not_answered));
  return read_json_response(*transfer, label);
}

net::Request json_post(std::string url, const nlohmann::json& body) {
  net::Request request{"POST", std::move(url), {}, body.dump()};
  request.header("Content-Type", "application/json").header("Accept", "application/json");
  return request;
}

// The body is sent as given, so the caller must have encoded it already, as poll_login does with
// form_body.
net::Request form_post(std::string url, std::string body) {
  net::Request request{"POST", std::move(url), {}, std::move(body)};
  request.header("Content-Type", "application/x-www-form-urlencoded").header("Accept", "application/json");
  return request;
}

}  // namespace quendari::accounts
