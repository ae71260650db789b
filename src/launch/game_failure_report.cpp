/*
 * Takes one failure record through three steps: into the shared table, then the main window, then
 * the event. Storing comes first, so the record can already be fetched with game_error_pending
 * when the event arrives. A step that fails does not stop the later ones.
 */
#include "launch/game_failure_report.hpp"

#include <nlohmann/json.hpp>

#include "launch/game_error_json.hpp"
#include "launch/launch_runtime.hpp"
#include "update/update_runtime.hpp"

namespace quendari::launch {

std::uint64_t unix_millis_now(const Clock& clock) {
  const auto since = clock.now().time_since_epoch();
  // Without this check the cast to unsigned would turn -5 ms into a number close to 2^64.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void serialize_game_error_record(const GameErrorRecord& record, std::string& out) {
  // Appends to out without clearing it. With the replace handler, bytes that are not valid UTF-8
  // become U+FFFD; the default handler would throw.
  out += game_error_to_json(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool launcher_exiting(platform::AppHandle& app) {
  auto runtime = app.state<update::UpdateRuntime>();
  // With no update runtime registered, the launcher counts as not exiting.
  return runtime && runtime->exit_state.load() != update::kRunning;
}

bool bring_main_window_back(platform::AppHandle& app) {
  auto window = platform::main_window(app);
  if (!window) return false;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
  return true;
}

Status emit_game_failure(platform::AppHandle& app, const GameErrorRecord& record) {
  return app.emit("game-failure", game_error_to_json(record));
}

namespace {

void store(platform::AppHandle& app, const GameErrorRecord& record) {
  auto runtime = app.state<LaunchRuntime>();
  if (!runtime) return;
  auto errors = runtime->game_errors.lock();
  if (!errors) return;
  auto& table = **errors;
  // A token already present is overwritten, so a repeated report does not grow the table.
  table.insert_or_assign(record.token, record);
  if (table.size() <= kGameErrorsKept) return;
  // One call adds at most one record, so removing one is enough: 21 becomes 20. The record just
  // added goes itself if its created_at is the smallest; among equal times the first one met is
  // removed.
  auto oldest = table.begin();
  for (auto it = table.begin(); it != table.end(); ++it)
    if (it->second.created_at < oldest->second.created_at) oldest = it;
  table.erase(oldest);
}

}  // namespace

void report_game_failure(platform::AppHandle& app, const GameErrorRecord& record) {
  store(app, record);
  // The exit check stands first, so that during the exit the window is neither shown nor created.
  if (!launcher_exiting(app) && !bring_main_window_back(app)) {
    // Closed meanwhile: the window comes back from its configuration, and file
    // drops onto it must work again, so the drop handling is installed anew.
    auto created = app.create_window("main");
    if (created && *created) {
      // A weak pointer keeps the posted task from holding the window alive if it is closed before
      // the task runs.
      std::weak_ptr<platform::Window> made = *created;
      (void)app.post_to_main([made] {
        if (auto window = made.lock()) (void)window->install_drop_hook();
      });
    }
  }
  (void)emit_game_failure(app, record);
}

}  // namespace quendari::launch
