#pragma once
// One request of the Microsoft sign-in: sent through the shared client, its
// answer read as JSON under the step's label.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "net/http_client.hpp"

namespace quendari::accounts {

// Reads an answer whose head has arrived: a status outside 200-299 gives
// label + "失败（HTTP n）" without reading the body; a body that cannot be read
// or parsed gives label + "返回数据格式错误".
Result<nlohmann::json> read_json_response(net::Transfer& transfer, std::string_view label);

// Sends `request` with the shared client and reads its answer as above; a
// request that is not sent or not answered fails with `not_answered`.
Result<nlohmann::json> run_service_step(const state::AppState& state, const net::Request& request,
                                        std::string_view not_answered, std::string_view label);

// A POST of `body` as JSON.
net::Request json_post(std::string url, const nlohmann::json& body);
// A POST of a form body.
net::Request form_post(std::string url, std::string body);

}  // namespace quendari::accounts
