// The AI chat-completions service of the browser test, on a host of the
// test's own. Either every request gets the one answer a flow expects
// (optionally held back the first time, so the page can be seen waiting and
// cancel), or the test scripts the next replies one by one: a round of tool
// calls, a plan, a follow-up.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_server.hpp"

namespace quendari::e2e {

inline constexpr const char* kAiHost = "ai.example.test";
inline constexpr const char* kAiPath = "/v1/chat/completions";

// One reply whose message is `message`, as the service sends it.
inline fakes::Route ai_message_route(const nlohmann::json& message) {
  const nlohmann::json body = {{"choices", nlohmann::json::array({{{"message", message}}})}};
  return fakes::Route{.body = body.dump(), .content_type = "application/json"};
}

inline void serve_ai_chat(fakes::FakeServer& server, const nlohmann::json& content,
                          std::chrono::milliseconds first_delay = std::chrono::milliseconds(0)) {
  const fakes::Route reply = ai_message_route({{"role", "assistant"}, {"content", content.dump()}});
  if (first_delay.count() > 0) {
    fakes::Route held = reply;
    held.delay_before_head = first_delay;
    server.script(kAiHost, kAiPath, {held});
  }
  server.route(kAiHost, kAiPath, reply);
}

// A scripted reply: {"plan": <object sent as the content text>} or
// {"tool_calls": [...]}, with "hold_ms" to keep the answer back that long.
inline fakes::Route ai_scripted_route(const nlohmann::json& spec) {
  nlohmann::json message = {{"role", "assistant"}};
  if (spec.contains("tool_calls")) {
    message["content"] = nullptr;
    message["tool_calls"] = spec.at("tool_calls");
  } else {
    message["content"] = spec.at("plan").dump();
  }
  fakes::Route route = ai_message_route(message);
  route.delay_before_head = std::chrono::milliseconds(spec.value("hold_ms", 0));
  return route;
}

// Replaces the replies still waiting with these.
inline void script_ai_replies(fakes::FakeServer& server, const nlohmann::json& specs) {
  std::vector<fakes::Route> routes;
  for (const auto& spec : specs) routes.push_back(ai_scripted_route(spec));
  server.script(kAiHost, kAiPath, std::move(routes));
}

// What the service was asked so far: requests, and those that carried the
// result of a tool call back.
inline nlohmann::json ai_requests_seen(const fakes::FakeServer& server) {
  int asked = 0;
  int with_tool_results = 0;
  for (const auto& request : server.requests()) {
    if (request.host != kAiHost || request.path != kAiPath) continue;
    ++asked;
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("messages")) continue;
    for (const auto& message : body["messages"])
      if (message.is_object() && message.value("role", "") == "tool") {
        ++with_tool_results;
        break;
      }
  }
  return {{"asked", asked}, {"tool_results", with_tool_results}};
}

}  // namespace quendari::e2e
