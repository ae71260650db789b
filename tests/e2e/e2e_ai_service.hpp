// The AI chat-completions service of the browser test, on a host of the
// test's own: every request gets the one answer the flow expects, optionally
// held back the first time so the page can be seen waiting and cancel.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_server.hpp"

namespace quendari::e2e {

inline constexpr const char* kAiHost = "ai.example.test";

inline void serve_ai_chat(fakes::FakeServer& server, const nlohmann::json& content,
                          std::chrono::milliseconds first_delay = std::chrono::milliseconds(0)) {
  const nlohmann::json body = {
      {"choices", nlohmann::json::array({{{"message", {{"role", "assistant"}, {"content", content.dump()}}}}})}};
  fakes::Route reply{.body = body.dump(), .content_type = "application/json"};
  if (first_delay.count() > 0) {
    fakes::Route held = reply;
    held.delay_before_head = first_delay;
    server.script(kAiHost, "/v1/chat/completions", {held});
  }
  server.route(kAiHost, "/v1/chat/completions", reply);
}

}  // namespace quendari::e2e
