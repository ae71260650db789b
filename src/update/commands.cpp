/*
 * Binds four update commands by name to the functions that do the work, and puts the shared
 * UpdateRuntime on the application. Each handler first gets that runtime through runtime_of,
 * passes it on with parts of the context, and turns the outcome into JSON or hands the error back
 * unchanged. register_runtime has to run before a command arrives, because runtime_of fails when
 * it finds no runtime.
 */
#include "update/commands.hpp"

#include <nlohmann/json.hpp>

#include "update/check_command.hpp"
#include "update/install_command.hpp"
#include "update/status_commands.hpp"
#include "update/update_events.hpp"
#include "update/update_preparation.hpp"

namespace quendari::update {
namespace {

Result<std::shared_ptr<UpdateRuntime>> runtime_of(state::AppContext& ctx) {
  auto runtime = update_runtime(ctx.app);
  // The handlers dereference ctx.state without a check of their own, so a context without it is
  // refused here, with the same error as a missing runtime.
  if (!runtime || !ctx.state) return fail(kStatusLockFailed);
  return runtime;
}

}  // namespace

void register_runtime(platform::AppHandle& app) { app.manage(std::make_shared<UpdateRuntime>()); }

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"software_update_state",
       [](state::AppContext& ctx, const nlohmann::json&) -> Result<nlohmann::ordered_json> {
         auto runtime = runtime_of(ctx);
         if (!runtime) return fail(runtime.error());
         auto status = software_update_state(ctx.app, ctx.state->data_dir, **runtime);
         if (!status) return fail(status.error());
         return update_status_json(*status);
       }},
      {"cancel_software_update",
       [](state::AppContext& ctx, const nlohmann::json&) -> Result<nlohmann::ordered_json> {
         auto runtime = runtime_of(ctx);
         if (!runtime) return fail(runtime.error());
         if (auto stopped = cancel_software_update(**runtime); !stopped) return fail(stopped.error());
         return nullptr;
       }},
      {"check_software_update",
       [](state::AppContext& ctx, const nlohmann::json&) -> Result<nlohmann::ordered_json> {
         auto runtime = runtime_of(ctx);
         if (!runtime) return fail(runtime.error());
         auto check = check_software_update(ctx.app, *ctx.state, **runtime);
         if (!check) return fail(check.error());
         // Once an exit has begun, no new preparation is started. The task keeps its own copies of
         // the runtime pointer, the state pointer and the check, since the locals end when the
         // handler returns; app is held by reference and must outlive the task.
         if (check->available && check->silent_update && (*runtime)->exit_state.load() == kRunning)
           // Prepared in the background; its outcome shows in the status.
           runtime::spawn([&app = ctx.app, st = ctx.state, updates = *runtime, copy = *check] {
             (void)prepare_update(app, *st, *updates, copy);
           });
         return update_check_json(*check);
       }},
      {"install_software_update",
       [](state::AppContext& ctx, const nlohmann::json&) -> Result<nlohmann::ordered_json> {
         auto runtime = runtime_of(ctx);
         if (!runtime) return fail(runtime.error());
         if (auto done = install_software_update(ctx.app, *ctx.state, **runtime); !done) return fail(done.error());
         return nullptr;
       }},
  };
}

}  // namespace quendari::update
