/*
 * Handles the install request up to the point where a background job takes over. It reads the
 * arguments, then refuses what can be refused early: an unknown kind, no connection, no usable
 * loader, a running game or a malformed project. Only then does it create the cancel flag,
 * register the job and spawn the task, and it answers with the job identifier without waiting for
 * the install.
 */
#include "content/catalog_install.hpp"

#include <nlohmann/json.hpp>

#include "content/catalog_args.hpp"
#include "content/running_games.hpp"
#include "core/uuid.hpp"
#include "state/app_http_client.hpp"
#include "net/online_probe.hpp"
#include "state/jobs.hpp"

namespace quendari::content {

bool check_project_id(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    return !allowed;
  });
}

Result<nlohmann::ordered_json> mod_catalog_install_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto ready = ready_state(ctx);
  if (!ready) return fail(std::move(ready.error()));
  state::AppState& state = **ready;
  constexpr std::string_view kCommand = "mod_catalog_install";
  auto id = text_argument(args, kCommand, "id");
  if (!id) return fail(std::move(id.error()));
  auto project = text_argument(args, kCommand, "project");
  if (!project) return fail(std::move(project.error()));
  auto kind_arg = optional_text_argument(args, kCommand, "kind");
  if (!kind_arg) return fail(std::move(kind_arg.error()));
  const std::string kind = kind_arg->value_or("mods");

  // Tested before the online probe, so a bad kind costs no network traffic.
  Q_TRY(catalog_content_kind(kind));
  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  if (!net::probe_online(*client, state.timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);
  auto context = content_target_loaders(state, *id, kind);
  if (!context) return fail(std::move(context.error()));
  if (context->loaders.empty())
    return fail(kind == "shaders" ? "未检测到已启用的 Iris 或 OptiFine，请先安装光影加载组件。" : "这个实例不支持模组。");
  auto running = game_running(state, *id, "运行状态读取失败");
  if (!running) return fail(std::move(running.error()));
  if (*running) return fail("请先在游戏中保存并退出，再安装模组。");
  // True from check_project_id means a forbidden byte was found, hence no negation here.
  if (project->size() > kMaxProjectBytes || check_project_id(*project)) return fail("模组项目ID无效。");

  const std::string job_id = new_uuid_v4();
  // Comes before register_job, so a failure here leaves no registered job without a task. The task
  // removes the flag when it ends.
  auto cancel = state::add_cancel_flag(state, job_id);
  if (!cancel) return fail(std::move(cancel.error()));
  state::register_job(state, job_id, {kResolveStep, kInstallStep});
  // The task outlives this call, so it owns copies of the texts and a share of the state. `app` is
  // a plain pointer and must stay valid until the task ends.
  runtime::spawn([app = &ctx.app, shared = ctx.state, instance_id = *id, project = *project, kind, job_id,
                  flag = *cancel] { mod_catalog_install_task(*app, shared, instance_id, project, kind, job_id, flag); });
  return nlohmann::ordered_json(job_id);
}

}  // namespace quendari::content
