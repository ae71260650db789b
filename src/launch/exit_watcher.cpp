#include "launch/exit_watcher.hpp"

#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "launch/diagnose_game_failure.hpp"
#include "launch/game_failure_report.hpp"
#include "launch/game_record.hpp"
#include "launch/game_output_copier.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::launch {

namespace {

void wait_briefly(const std::optional<std::shared_future<void>>& copier) {
  // A copier still draining (a grandchild holding the pipe) is left to itself.
  if (copier) copier->wait_for(kCopierGrace);
}

void forget_running_game(state::AppState& state, const std::string& instance_id) {
  auto processes = state.processes.lock();
  if (processes) (*processes)->erase(instance_id);
}

}  // namespace

void watch_game_exit(ExitWatch watch) {
  const std::optional<int> code = watch.process.wait_for_end();
  if (watch.args_file) {
    std::error_code ignored;
    std::filesystem::remove(*watch.args_file, ignored);
  }
  wait_briefly(watch.stdout_copier);
  wait_briefly(watch.stderr_copier);
  remove_game_record(watch.state->data_dir, watch.instance_id);
  forget_running_game(*watch.state, watch.instance_id);
  // Only now may the pid and the group be reused: nothing names them any more.
  watch.process.reap();

  auto& app = *watch.app;
  if (watch.restore_window && !watch.offline_start && !launcher_exiting(app)) bring_main_window_back(app);

  DiagnosisInput input{watch.instance_id, watch.started_at, code.has_value(), code.value_or(0), std::nullopt};
  auto record = diagnose_game_failure(app, *watch.state, input);
  if (record) {
    report_game_failure(app, *record);
    if (watch.offline_start) {
      // No window ever shows the record in this mode: say it where the user
      // started us, and end with the game's code.
      std::fprintf(stderr, "%s\n%s\n", record->title.c_str(), record->summary.c_str());
      std::fflush(stderr);
      app.request_exit(code.value_or(0));
    }
  } else if (watch.offline_start) {
    app.request_exit(code.value_or(0));
  }

  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["id"] = watch.instance_id;
  payload["code"] = code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json(nullptr);
  (void)app.emit("game-exit", payload);
}

void start_game_watchers(ExitWatch watch) {
  const auto run_log = run_log_path(watch.state->data_dir, watch.instance_id);
  if (auto out = watch.process.take_stdout(); out.valid()) watch.stdout_copier = start_game_output_copier(std::move(out), run_log, watch.secrets);
  if (auto err = watch.process.take_stderr(); err.valid()) watch.stderr_copier = start_game_output_copier(std::move(err), run_log, watch.secrets);
  auto owned = std::make_shared<ExitWatch>(std::move(watch));
  runtime::spawn([owned] { watch_game_exit(std::move(*owned)); });
}

}  // namespace quendari::launch
