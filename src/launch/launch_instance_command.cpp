/*
 * Wraps one launch in a job: registers it with a single step, starts that step, runs the launch,
 * then closes the job with success or with the launch's own error text, which is also the answer.
 */
#include "launch/launch_instance_command.hpp"

#include <nlohmann/json.hpp>

#include "core/uuid.hpp"
#include "launch/start_and_watch.hpp"
#include "state/app_state.hpp"
#include "state/jobs.hpp"

namespace quendari::launch {

Result<nlohmann::ordered_json> launch_instance_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail("启动器尚未完成启动，请稍后重试。");
  const std::string id = args.value("id", std::string());
  const auto request = args.find("requestId");
  // A missing requestId, or one that is not a string, gets a new UUID, so the progress events
  // still have a job id.
  const std::string job =
      request != args.end() && request->is_string() ? request->get<std::string>() : new_uuid_v4();

  state::register_job(*ctx.state, job, {kLaunchStepLabel});
  state::start_job_step(ctx.app, job, kLaunchStepLabel);
  auto launched = start_and_watch_game(ctx.app, ctx.state, id);
  if (launched) {
    state::emit_job_progress(ctx.app, job, "游戏进程已启动", 1, 1, true, std::nullopt);
    return nlohmann::ordered_json(nullptr);
  }
  state::emit_job_progress(ctx.app, job, "游戏未启动", 1, 1, true, launched.error());
  return fail(launched.error());
}

}  // namespace quendari::launch
