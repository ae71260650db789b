/*
 * Puts a fake server behind the AI address in the settings and drives the application through the
 * command fixture. A test scripts replies made by the answer builders, calls ask, and then checks
 * three places: the request bodies the server recorded, the runtime's stored plans and chat
 * history, and the events the application emitted. The credential store, memory status and
 * built-in key are overrides that live outside the fixture, so TearDown resets them once
 * background work has let go of its cancel flags.
 */
#pragma once
// The assistant's tests: a headless application with the whole dispatcher, a
// scripted chat-completions fake at a custom AI host (key in the test store),
// the online check answered, and helpers to read what the AI was sent.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/ai_chat/memory_document.hpp"
#include "assistant/ai_client.hpp"
#include "assistant/assistant_runtime.hpp"
#include "install/java_test_support.hpp"
#include "platform/memory_secret_store.hpp"
#include "state/credentials.hpp"
#include "state/jobs.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/fixed_clock.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::planner::testing {

using nlohmann::json;
using namespace std::chrono_literals;

inline constexpr const char* kAssistantAiHost = "ai.example.test";
inline constexpr const char* kAssistantChatPath = "/v1/chat/completions";
inline constexpr const char* kAssistantStoredKey = "sk-assistant-stored-key-4f3e2d1c";

inline fakes::FakeServer::Options assistant_server_options() {
  // Starts from the default options and appends, so hosts already listed there stay.
  fakes::FakeServer::Options options;
  options.hosts.push_back(kAssistantAiHost);
  return options;
}

// A chat answer whose first choice holds `message`.
inline fakes::Route chat_answer(const json& message) {
  // For a message M the body is {"choices":[{"index":0,"message":M}],"id":"chat-1"}, serialized
  // here because a route carries plain text.
  fakes::Route route;
  route.body = json{{"choices", json::array({{{"index", 0}, {"message", message}}})}, {"id", "chat-1"}}.dump();
  route.content_type = "application/json";
  return route;
}
// A final reply with this text as content.
inline fakes::Route plan_text_answer(const std::string& content) {
  return chat_answer({{"content", content}, {"role", "assistant"}});
}
// A final reply whose content is the plan object written compactly.
inline fakes::Route plan_answer(const json& plan) { return plan_text_answer(plan.dump()); }
// A reply asking for tools: each call {"id", "type", "function": {name, arguments}}.
inline json tool_call(const std::string& id, const std::string& name, const json& arguments) {
  // The arguments are dumped to a string because chat completions carry them as JSON text inside
  // the JSON: {"path":"a.txt"} travels as "{\"path\":\"a.txt\"}". run_assistant_tool ignores
  // arguments that arrive as an object.
  return {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments.dump()}}}};
}
inline fakes::Route tools_answer(const json& calls) {
  // `calls` goes in as it is, so pass a JSON array even for a single tool_call. The null content
  // marks a reply that has no text of its own.
  return chat_answer({{"content", nullptr}, {"role", "assistant"}, {"tool_calls", calls}});
}

// Also creates the game folder on disk: id "a" under root R gives R/games/a. The instance is only
// returned; add_instance puts it into the config.
inline state::Instance assistant_instance(const std::filesystem::path& root, std::string id, std::string name,
                                          std::string version = "1.20.1", std::string loader = "fabric") {
  state::Instance instance;
  instance.id = std::move(id);
  instance.name = std::move(name);
  instance.version = std::move(version);
  instance.loader = std::move(loader);
  // Reads instance.id because the parameter `id` has already been moved from.
  instance.game_dir = (root / "games" / instance.id).string();
  instance.managed = true;
  std::filesystem::create_directories(instance.game_dir);
  return instance;
}

// Member order matters here: the environment overrides take their paths from dir_, and the
// application fixture f comes after them and the server, so it is built with both in place and
// destroyed before them.
class AssistantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture and the credentials code share this one store, so a key put through store_ is
    // what the launcher finds.
    store_ = std::make_shared<platform::MemorySecretStore>();
    state::reset_credentials_for_testing(store_);
    store_->put("provider-key", kAssistantStoredKey);
    // A fixed status keeps results from depending on the memory of the machine that runs the
    // tests.
    ai_chat::set_memory_status_for_testing(platform::MemoryStatus{16384, 6000, "normal"});
    f.state->data_dir = dir_ / "data";
    std::filesystem::create_directories(f.state->data_dir);
    f.state->net_overrides = server_.overrides();
    f.state->clock = clock_;
    f.state->timeouts.online_probe = 3000ms;
    server_.answer_probe_sites(204);
    // The guard lives until SetUp returns, which is why the config is filled in last.
    auto config = f.state->config.lock();
    (**config).settings.provider_url = "https://ai.example.test/v1";
    (**config).settings.model = "gpt-assistant-test";
  }
  void TearDown() override {
    // A plan still running in the background must not outlive the fixture.
    wait_until_no_cancel_flags();
    // These overrides would otherwise carry over into the next test. The built-in key is cleared
    // too, although SetUp never sets it, because a test may have.
    ai_chat::set_memory_status_for_testing(std::nullopt);
    assistant::set_builtin_ai_key_for_testing(std::nullopt);
    state::reset_credentials_for_testing(nullptr);
  }

  // The temporary guard lasts to the end of the statement, so the change is made under the lock
  // and the lock is free again on return.
  void add_instance(const state::Instance& instance) { (**f.state->config.lock()).instances.push_back(instance); }
  void set_auto_safe(bool on) { (**f.state->config.lock()).settings.auto_safe_ai = on; }
  void script(std::vector<fakes::Route> replies) { server_.script(kAssistantAiHost, kAssistantChatPath, std::move(replies)); }

  // The bodies sent to the AI, parsed, oldest first.
  std::vector<json> chat_bodies() const {
    // Requests to other hosts or paths, such as online probes, are left out. A body that is not
    // JSON makes parse throw, which fails the test.
    std::vector<json> out;
    for (const auto& r : server_.requests())
      if (r.host == kAssistantAiHost && r.path == kAssistantChatPath) out.push_back(json::parse(r.body));
    return out;
  }

  Result<nlohmann::ordered_json> ask(const std::string& prompt, const json& history = nullptr,
                                     const std::string& request_id = "req-1") {
    // A null history leaves the key out of the arguments altogether, so the command sees it as
    // absent and not as null.
    json args = {{"prompt", prompt}, {"requestId", request_id}};
    if (!history.is_null()) args["history"] = history;
    return f.call("ask_assistant", args);
  }

  std::shared_ptr<assistant::AssistantRuntime> assistant_runtime() { return f.app->state<assistant::AssistantRuntime>(); }
  std::size_t stored_plan_count() { return (*assistant_runtime()->plans.lock())->size(); }
  bool plan_is_stored(const std::string& id) { return (*assistant_runtime()->plans.lock())->contains(id); }
  // Returns a copy made under the lock, so later turns do not change what the test holds.
  std::vector<assistant::ChatTurn> remembered() { return **assistant_runtime()->chat_history.lock(); }

  // The last "job-progress" payload of a job whose `done` is set, waiting for it.
  std::optional<nlohmann::ordered_json> wait_for_job_end(const std::string& id,
                                                         std::chrono::milliseconds limit = 60s) {
    // Each pass rescans the events from the start, so a job that ended before the call is found at
    // once. The result is nullopt when the limit runs out.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& [name, payload] : f.app->events())
        if (name == "job-progress" && payload["id"] == id && payload["done"] == true) {
          // The final event alone does not show that the job's cancel flag is gone, so wait for
          // that before the caller inspects or tears down state.
          wait_until_no_cancel_flags();
          return payload;
        }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  std::vector<nlohmann::ordered_json> events_named(const std::string& name) {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& [event, payload] : f.app->events())
      if (event == name) out.push_back(payload);
    return out;
  }
  // Polls at most 3000 times with 10 ms between, about 30 seconds, and then returns without
  // failing the test.
  void wait_until_no_cancel_flags() {
    for (int i = 0; i < 3000; ++i) {
      bool empty = true;
      {
        // The inner scope drops the lock before the sleep; holding it would keep a job from
        // removing its flag.
        auto flags = f.state->cancel_flags.lock();
        // A lock that yields no value counts as empty, which ends the wait.
        empty = !flags || (*flags)->empty();
      }
      if (empty) return;
      std::this_thread::sleep_for(10ms);
    }
  }

  fakes::TempDir dir_;
  // Points the XDG folders and HOME into the temporary folder, so lookups based on them miss the
  // real user's files.
  install::testing::ScopedEnv state_home_{"XDG_STATE_HOME", (dir_ / "xdg-state").string()};
  install::testing::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_ / "xdg-data").string()};
  install::testing::ScopedEnv home_{"HOME", (dir_ / "home").string()};
  fakes::FakeServer server_{assistant_server_options()};
  std::shared_ptr<fakes::FixedClock> clock_ = std::make_shared<fakes::FixedClock>();
  fakes::CommandFixture f;
  std::shared_ptr<platform::MemorySecretStore> store_;
};

}  // namespace quendari::planner::testing
