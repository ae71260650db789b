/*
 * Picks the route by which a loader reaches the store. Vanilla answers the game's own identifier,
 * Fabric and Quilt go through a stored profile, and the other keys pick an installer, fetch it,
 * prepare Java and run it. The first step that fails ends the sequence with its own error.
 */
#include "install/install_loader.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "install/java_runtime.hpp"
#include "install/loader_names.hpp"
#include "install/loader_versions.hpp"
#include "state/jobs.hpp"

namespace quendari::install {

std::uint64_t required_java_major(const nlohmann::json& game_record) {
  const auto java = game_record.find("javaVersion");
  if (java != game_record.end() && java->is_object()) {
    const auto major = java->find("majorVersion");
    // A negative number would become a huge unsigned one, so it is refused here and, like text or
    // a fraction, ends up as 8.
    if (major != java->end() && major->is_number_integer() && major->get<std::int64_t>() >= 0) {
      return major->get<std::uint64_t>();
    }
  }
  return 8;
}

Result<std::string> install_loader(platform::AppHandle& app, state::AppState& state, const LoaderRequest& request,
                                   const nlohmann::json& game_record, const runtime::CancelFlag& cancel) {
  // Checked ahead of the vanilla return, so a malformed version fails even where it would go
  // unused.
  if (request.version && !is_valid_loader_version(*request.version)) return fail("整合包指定的加载器版本无效");
  if (request.key == "vanilla") return request.game;
  if (request.key == "fabric" || request.key == "quilt") return install_loader_profile(state, request);

  // A key that gets this far and is not forge is treated as NeoForge; install_version rejects
  // unknown keys beforehand.
  auto installer = request.key == "forge" ? pick_forge_installer(state, request) : pick_neoforge_installer(state, request);
  if (!installer) return fail(std::move(installer.error()));
  auto fetched = fetch_loader_installer(state, request, *installer, cancel);
  if (!fetched) return fail(std::move(fetched.error()));
  Q_TRY(ensure_launcher_profiles(request.root));
  state::emit_job_progress(app, request.job_id,
                           fmt::format("正在安装 {}，首次处理可能需要几分钟", loader_display_name(request.key)), 0, 1,
                           false, std::nullopt);
  auto java = ensure_java_runtime(state, required_java_major(game_record), true, cancel);
  if (!java) return fail(std::move(java.error()));
  return run_loader_installer(state, request, *java, *fetched, cancel);
}

}  // namespace quendari::install
