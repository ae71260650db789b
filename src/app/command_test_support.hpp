/*
 * Turns the dispatcher's callback into a plain return value for tests. `CommandFixture::call`
 * dispatches with a callback that stores the answer in a shared `Answers`, then blocks until it
 * arrives. The mutex guards the list because a task may answer from another thread.
 */
#pragma once
// Calls a command the way the shell does and waits for its one answer.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "platform/headless_app.hpp"
#include "state/app_state.hpp"

namespace quendari::app::testing {

struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Result<nlohmann::ordered_json>> got;

  // The callback keeps a bare `this`, so the `Answers` object must outlive it.
  Reply reply() {
    return [this](Result<nlohmann::ordered_json> answer) {
      std::lock_guard lock(mutex);
      got.push_back(std::move(answer));
      changed.notify_all();
    };
  }
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    // The condition is tested before sleeping and after each wake-up, so an answer that came early
    // is not missed. The result is false if the limit passes first.
    return changed.wait_for(lock, limit, [&] { return got.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return got.size();
  }
};

// A headless application with a loaded (empty) state.
struct CommandFixture {
  std::shared_ptr<platform::HeadlessApp> app = std::make_shared<platform::HeadlessApp>();
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>();
  CommandFixture() { app->manage(state); }
  state::AppContext ctx() { return state::AppContext{*app, state}; }

  // Dispatches and waits for the answer; the answers object outlives any task.
  Result<nlohmann::ordered_json> call(const Dispatcher& dispatcher, std::string_view name,
                                      const nlohmann::json& args = nlohmann::json::object()) {
    auto answers = std::make_shared<Answers>();
    dispatcher.dispatch(ctx(), name, args, [answers](Result<nlohmann::ordered_json> a) { answers->reply()(std::move(a)); });
    // A command that never answers becomes a failure after ten seconds instead of hanging the
    // test.
    if (!answers->wait_for(1)) return fail("<no answer>");
    std::lock_guard lock(answers->mutex);
    // Copies the first answer under the lock; later ones are ignored.
    return answers->got.front();
  }
  Result<nlohmann::ordered_json> call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    return call(command_dispatcher(), name, args);
  }
};

}  // namespace quendari::app::testing
