/*
 * Carries one installation from the online check to the created instance. Checks that need no
 * download come first; then the game's record is fetched, the loader is installed into the same
 * store, and both feed a single download list. Java follows the downloads, and create_instance
 * finishes the job. Each stage returns its error at once, leaving files already in the cache where
 * they are.
 */
#include "install/install_version.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "install/install_loader.hpp"
#include "install/install_steps.hpp"
#include "install/instance_name.hpp"
#include "install/java_runtime.hpp"
#include "install/new_instance.hpp"
#include "state/app_http_client.hpp"
#include "net/online_probe.hpp"
#include "state/jobs.hpp"

namespace quendari::install {

namespace {

// Has to agree with the branches in install_loader, which would treat an unlisted key as NeoForge.
constexpr const char* kLoaderKeys[] = {"vanilla", "fabric", "quilt", "forge", "neoforge"};

}  // namespace

Result<state::Instance> install_version(platform::AppHandle& app, state::AppState& state, const InstallRequest& request,
                                        const runtime::CancelFlag& cancel) {
  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  if (!net::probe_online(*client, state.timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);
  Q_TRY(validate_instance_name(request.name));
  if (std::find(std::begin(kLoaderKeys), std::end(kLoaderKeys), request.loader) == std::end(kLoaderKeys)) {
    return fail("请选择原版、Fabric、Quilt、Forge 或 NeoForge。");
  }
  state::start_job_step(app, request.job_id, kStepDownload);
  state::emit_job_progress(app, request.job_id, "获取官方版本信息", 0, 1, false, std::nullopt);

  const auto root = state.data_dir / "cache";
  auto game = fetch_game_record(*client, root, request.version, cancel);
  if (!game) return fail(std::move(game.error()));
  // Runs before the list is built because build_download_list needs the launch identifier, and the
  // loader's record must be in the store by then.
  auto launch_id = install_loader(app, state, {root, game->id, request.loader, request.loader_version, request.job_id},
                                  game->record, cancel);
  if (!launch_id) return fail(std::move(launch_id.error()));
  auto items = build_download_list(*client, root, *game, *launch_id, cancel);
  if (!items) return fail(std::move(items.error()));

  // Declared outside the block so that the configuration lock is released before the long
  // downloads begin. A setting of 100 becomes 32.
  std::size_t threads = 0;
  {
    auto config = state.config.lock();
    if (!config) return fail("读取下载设置失败");
    // 0 is possible only by editing state.json; it must not stall the phase.
    threads = std::clamp<std::size_t>((*config)->settings.download_threads, 1, 32);
  }
  const std::size_t total = items->size();
  Q_TRY(download_all(*client, *items, threads, cancel, state.timeouts.cancel_poll, [&](std::size_t done) {
    state::emit_job_progress(app, request.job_id, kStepDownload, done, total, false, std::nullopt);
  }));
  // Catches a cancel that arrives after the last file, when download_all may already have
  // succeeded.
  if (runtime::is_cancelled(cancel)) return fail("已取消安装，已校验缓存会在下次安装时复用。");

  state::start_job_step(app, request.job_id, kStepJava);
  state::emit_job_progress(app, request.job_id, "检查并准备 Java", total, total, false, std::nullopt);
  auto java = ensure_java_runtime(state, required_java_major(game->record), true, cancel);
  if (!java) return fail(std::move(java.error()));

  // Only the step announcement depends on save_instance; create_instance is called either way and
  // receives the request.
  if (request.save_instance) state::start_job_step(app, request.job_id, kStepSave);
  return create_instance(app, state, request, *launch_id, total, cancel);
}

}  // namespace quendari::install
