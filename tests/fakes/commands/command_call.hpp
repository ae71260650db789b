#pragma once
// Calls a command the way the shell does and waits for its one answer.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/headless_app.hpp"
#include "state/app_context.hpp"
#include "state/app_state.hpp"

namespace quendari::app {
class Dispatcher;
}

namespace quendari::fakes {

using CommandReply = std::function<void(Result<nlohmann::ordered_json>)>;

struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Result<nlohmann::ordered_json>> got;

  CommandReply reply();
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::size_t count();
};

// Dispatches through the process's dispatcher (every folder's bindings
// plugged in) and answers into `reply`.
void dispatch_command(const state::AppContext& ctx, std::string_view name, const nlohmann::json& args,
                      CommandReply reply);

// A headless application with a loaded (empty) state and every folder's
// runtime table registered, as start-up leaves them.
struct CommandFixture {
  std::shared_ptr<platform::HeadlessApp> app = std::make_shared<platform::HeadlessApp>();
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>();
  CommandFixture();
  state::AppContext ctx() { return state::AppContext{*app, state}; }

  // Dispatches through the process's dispatcher and waits for the answer;
  // the answers object outlives any task.
  Result<nlohmann::ordered_json> call(std::string_view name, const nlohmann::json& args = nlohmann::json::object());
  // The same through `dispatcher`.
  Result<nlohmann::ordered_json> call(const app::Dispatcher& dispatcher, std::string_view name,
                                      const nlohmann::json& args = nlohmann::json::object());
  // The same with `handler` in the command's slot of a dispatcher of its own.
  Result<nlohmann::ordered_json> call_with(state::CommandHandler handler, std::string_view name,
                                           const nlohmann::json& args = nlohmann::json::object());
};

}  // namespace quendari::fakes
