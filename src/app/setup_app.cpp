#include "app/setup_app.hpp"

#include "app/exiting_flag.hpp"
#include "app/offline_launch.hpp"
#include "app/stale_temporaries.hpp"
#include "content/mod_update_check.hpp"
#include "launch/game_record.hpp"
#include "state/app_http_client.hpp"
#include "platform/folders.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/state_file.hpp"

namespace quendari::app {

Status setup_app(platform::AppHandle& app, const std::vector<std::string>& args) {
  const auto started = std::chrono::system_clock::now();
  auto data_dir = platform::data_folder();
  if (!data_dir) return fail(data_dir.error());
  auto loaded = state::load_state(*data_dir);
  if (!loaded) return fail(loaded.error());
  // The shared client belongs to the loaded state; its failure ends start-up like a load failure.
  if (auto client = state::install_app_http_client(**loaded); !client) return fail(client.error());
  // A state already registered stays; this one is dropped.
  app.manage<state::AppState>(std::move(*loaded));
  app.manage(std::make_shared<ExitingFlag>());
  if (auto state = app.state<state::AppState>()) {
    // What a crash of the last run left is settled before any job starts.
    sweep_after_crash(*state, started);
    launch::adopt_recorded_games(app, state);
    content::start_mod_update_check(app, state, app.state<ExitingFlag>()->flag);
  }

  // Dropped files reach the page only through this hook; a failure to post it
  // leaves drops doing nothing.
  (void)app.post_to_main([&app] {
    if (auto window = platform::main_window(app)) (void)window->install_drop_hook();
  });

  if (args.size() < 2 || args[1] != "--launch-offline") return ok();
  if (args.size() < 3) return fail(kMissingInstanceId);
  if (auto window = platform::main_window(app)) Q_TRY(window->hide());
  runtime::spawn([&app, id = args[2]] { run_offline_launch(app, id); });
  return ok();
}

}  // namespace quendari::app
