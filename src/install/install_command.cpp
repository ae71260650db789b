/*
 * Starts an installation as a background job and reports how it ended. install_instance_command
 * checks the request, registers the job and its cancel flag, spawns install_instance_task and
 * answers with the job id. The task takes the operation lock, runs install_version, emits the
 * outcome under that id and then drops the flag.
 */
#include "install/install_command.hpp"

#include <nlohmann/json.hpp>

#include "core/uuid.hpp"
#include "install/install_version.hpp"
#include "install/instance_name.hpp"
#include "net/online_probe.hpp"
#include "state/app_http_client.hpp"
#include "state/command_rejections.hpp"
#include "state/jobs.hpp"
#include "state/record_writer.hpp"

namespace quendari::install {

namespace {

Result<std::string> text_arg(const nlohmann::json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end()) return fail(state::missing_key_text("install_instance", key));
  if (!it->is_string()) {
    return fail(state::invalid_args_text(key, "install_instance", state::invalid_type_detail(*it, "a string")));
  }
  return it->get<std::string>();
}

}  // namespace

void install_instance_task(platform::AppHandle& app, std::shared_ptr<state::AppState> state, std::string name,
                           std::string version, std::string loader, std::string job_id, runtime::CancelFlag cancel) {
  // Held until the task returns, so a second installation waits here before it does any work.
  auto operation = state->operation_lock.lock();
  InstallRequest request{std::move(name), std::move(version), std::move(loader), std::nullopt, job_id, true};
  auto installed = install_version(app, *state, request, cancel);
  if (installed) {
    // The installed event goes out before the final report, so a listener that sees the job done
    // has already been sent the instance.
    nlohmann::ordered_json payload;
    payload["instance"] = state::instance_to_value(*installed);
    payload["job_id"] = job_id;
    (void)app.emit(kInstanceInstalledEvent, payload);
    state::emit_job_progress(app, job_id, "实例已准备好", 1, 1, true, std::nullopt);
  } else {
    state::emit_job_progress(app, job_id, "安装未完成", 0, 1, true, installed.error());
  }
  state::remove_cancel_flag(*state, job_id);
}

Result<nlohmann::ordered_json> install_instance_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail(state::kStateNotReady);
  auto name = text_arg(args, "name");
  if (!name) return fail(std::move(name.error()));
  auto version = text_arg(args, "version");
  if (!version) return fail(std::move(version.error()));
  auto loader = text_arg(args, "loader");
  if (!loader) return fail(std::move(loader.error()));

  auto client = state::app_http_client(*ctx.state);
  if (!client) return fail(std::move(client.error()));
  // Nothing is registered yet, so a refusal here or in the name check leaves no job behind.
  if (!net::probe_online(*client, ctx.state->timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);
  Q_TRY(validate_instance_name(*name));
  const std::string job_id = new_uuid_v4();
  // The flag exists before the job starts, so the job can be cancelled while it still waits for
  // the lock.
  auto cancel = state::add_cancel_flag(*ctx.state, job_id);
  if (!cancel) return fail(std::move(cancel.error()));
  state::register_job(*ctx.state, job_id, {kStepDownload, kStepJava, kStepSave});
  // The job outlives this call: it takes its own hold on the state but only a plain pointer to the
  // app, which must live until the job ends. mutable lets the captured texts be moved out.
  runtime::spawn([app = &ctx.app, state = ctx.state, name = std::move(*name), version = std::move(*version),
                  loader = std::move(*loader), job_id, flag = *cancel]() mutable {
    install_instance_task(*app, std::move(state), std::move(name), std::move(version), std::move(loader), job_id,
                          std::move(flag));
  });
  return nlohmann::ordered_json(job_id);
}

}  // namespace quendari::install
