/*
 * Starts the game process and hands it over to its watchers. start_game first builds the path
 * mappings and the Java command line; up to the process start, a problem is returned as a failed
 * Status. Once the process exists, the running entry, last_played, the run log header and the
 * window are handled on a best-effort basis, and their errors do not change the result. Last, the
 * process, the skin service and the list of secrets to mask move into one ExitWatch, which
 * start_game_watchers takes over.
 */
#include "launch/game_start.hpp"

#include <chrono>
#include <algorithm>

#include <fmt/format.h>

#include "assistant/ai_chat/held_secrets.hpp"
#include "core/clock.hpp"
#include "core/system_error.hpp"
#include "launch/exit_watcher.hpp"
#include "launch/game_failure_report.hpp"
#include "launch/game_record.hpp"
#include "launch/game_output_copier.hpp"
#include "launch/launch_runtime.hpp"
#include "platform/game_process.hpp"
#include "launch/java_command_line.hpp"
#include "launch/path_mapping.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/state_file.hpp"

namespace quendari::launch {

namespace fs = std::filesystem;

namespace {

// Reads the skin service's JVM arguments out of ctx, so it has to run before start_game moves that
// service into the watch. The mappings come by value because the caller keeps its own copy to
// rewrite the program path and the working directory.
CommandLineInputs command_line_inputs(const LaunchContext& ctx, std::vector<PathMapping> mappings) {
  CommandLineInputs in;
  in.instance = ctx.instance;
  in.options = ctx.options;
  in.version = ctx.version;
  in.core_jar_id = ctx.core_jar_id;
  in.store_root = ctx.store_root;
  in.assets_dir = ctx.assets_dir;
  in.asset_index_id = ctx.asset_index_id;
  in.natives_dir = ctx.natives_dir;
  for (const auto& entry : ctx.class_path) in.class_path.push_back(entry.string());
  in.java_executable = ctx.java_executable;
  in.heap_mb = ctx.heap_mb;
  in.auth_player_name = ctx.auth_player_name;
  in.auth_uuid = ctx.auth_uuid;
  in.auth_access_token = ctx.auth_access_token;
  in.user_type = ctx.user_type;
  if (ctx.skin_service) in.skin_service_args = ctx.skin_service->jvm_args;
  in.agent_args = ctx.agent_args;
  in.microsoft_client_id = ctx.database.settings.microsoft_client_id;
  in.mappings = std::move(mappings);
  return in;
}

// After the game exists nothing here may fail the launch: a game running
// unwatched would count as running until the launcher restarts.
void record_start(state::AppState& state, const std::string& id) {
  const auto now = unix_secs_from(state.clock->now());
  {
    // The inner braces end the config lock before persist_state runs, so the save happens without
    // this function holding it.
    auto config = state.config.lock();
    // Without the lock nothing was changed, so there is nothing to save either.
    if (!config) return;
    for (auto& instance : (*config)->instances)
      if (instance.id == id) instance.last_played = now;
  }
  (void)state::persist_state(state);
}

void write_run_log_header(state::AppState& state, const LaunchContext& ctx, const GcDecision& gc) {
  const fs::path log = run_log_path(state.data_dir, ctx.instance_id);
  std::error_code ec;
  // The error code overload keeps a failed directory creation from throwing, as the game is
  // already running here.
  fs::create_directories(log.parent_path(), ec);
  // memory_mb 0 stands for an automatic heap size, but the number logged is the one in ctx either
  // way: memory_mb 0 with heap_mb 4096 gives "heap=4096 MiB; mode=automatic".
  start_run_log(log, fmt::format("Tolvaren started game at {}; heap={} MiB; mode={}\nGC: {} — {}\n",
                     unix_secs_from(state.clock->now()), ctx.heap_mb,
                     ctx.instance.memory_mb == 0 ? "automatic" : "manual", gc.label, gc.reason));
}

// What the run log masks: every secret held, and this launch's own token
// (an account that is not stored any more still has one for this run).
std::vector<std::string> run_log_secrets(state::AppState& state, const LaunchContext& ctx) {
  auto secrets = ai_chat::held_secrets(state);
  // An empty or one-character token is left out, because as a pattern to mask it would match all
  // over the log.
  if (ctx.auth_access_token.size() > 1) secrets.push_back(ctx.auth_access_token);
  // Longest first, so a secret that contains another comes before its own piece: with "abcdef" and
  // "abc", replacing "abc" first would leave "def" readable.
  std::stable_sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return secrets;
}

}  // namespace

// ctx is not const because a successful start moves its skin service out, so the same ctx must not
// be used for a second start.
Status start_game(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state, LaunchContext& ctx) {
  auto mappings = build_path_mappings(launch_locations(state->data_dir, ctx.store_root, ctx.instance.game_dir,
                                                       ctx.java_executable, ctx.class_path));
  if (!mappings) return fail(mappings.error());
  const auto inputs = command_line_inputs(ctx, *mappings);
  auto line = build_java_command_line(*state, inputs, CommandLineEnvironment::current(*state, app));
  if (!line) return fail(line.error());
  // line->argument_file serves below only as a yes or no; the path itself is put together here,
  // for the cleanup and for the watch.
  const fs::path argument_file = state->data_dir / "runtime" / ctx.instance_id / "launch.args";

  platform::GameCommand command;
  // Program and working directory go through the same mappings as the command line, so that the
  // paths agree with each other.
  command.program = normalize_java_path(*mappings, ctx.java_executable.string());
  command.args = line->args;
  command.cwd = normalize_java_path(*mappings, ctx.instance.game_dir);
  command.unset_env.assign(std::begin(kRemovedGameVariables), std::end(kRemovedGameVariables));

  // Taken before the process starts, so it is not later than the game's real beginning.
  const std::uint64_t started_at = unix_millis_now(*state->clock);
  // A stop asked of an earlier run of this instance says nothing about this one.
  if (auto runtime = app.state<LaunchRuntime>()) {
    // This has to happen before the process starts; erasing later could drop a stop meant for the
    // new run.
    if (auto stops = runtime->stop_requests.lock()) (*stops)->erase(ctx.instance_id);
  }

  auto process = platform::GameProcess::start(command);
  if (!process) {
    // No watcher exists yet to take over the argument file, so a failed start removes it here. An
    // error while removing is ignored, and the caller still gets the reason the start failed.
    if (line->argument_file) {
      std::error_code ec;
      fs::remove(argument_file, ec);
    }
    return fail("Java 启动失败：" + process.error());
  }
  // A leftover entry of the same instance is replaced. The pid and process group must be read
  // before the process is moved into the watch below.
  if (auto processes = state->processes.lock()) {
    (*processes)->insert_or_assign(ctx.instance_id,
                                   state::RunningGame{ctx.instance_id, process->pid(), process->process_group()});
  }
  // A launcher that crashes while the game runs still finds it after a restart.
  (void)record_started_game(state->data_dir, ctx.instance_id, process->pid());
  record_start(*state, ctx.instance_id);
  write_run_log_header(*state, ctx, line->gc);

  bool restore_window = false;
  const std::string& behavior = ctx.database.settings.launcher_behavior;
  // Any value other than "unchanged" minimizes the window, but only "minimize_restore" asks for it
  // back after the game. If there is no window, restore_window stays false.
  if (behavior != "unchanged") {
    if (auto window = platform::main_window(app)) {
      (void)window->minimize();
      restore_window = behavior == "minimize_restore";
    }
  }
  std::shared_ptr<void> skin_service;
  // shared_ptr<void> hides the type but still runs the right destructor, so the watch can keep the
  // service alive without knowing what it is.
  if (ctx.skin_service) skin_service = std::make_shared<accounts::LocalSkinService>(std::move(*ctx.skin_service));
  // app goes in as a plain pointer and must therefore outlive the watchers, while state is shared.
  // The secrets are a snapshot taken now.
  ExitWatch watch{.process = std::move(*process),
                  .stdout_copier = std::nullopt,
                  .stderr_copier = std::nullopt,
                  .instance_id = ctx.instance_id,
                  .started_at = started_at,
                  .restore_window = restore_window,
                  .offline_start = ctx.offline_start,
                  .args_file = line->argument_file ? std::optional<fs::path>(argument_file) : std::nullopt,
                  .keep_alive = std::move(skin_service),
                  .app = &app,
                  .state = state,
                  .secrets = run_log_secrets(*state, ctx)};
  start_game_watchers(std::move(watch));
  return ok();
}

}  // namespace quendari::launch
