// Forge and NeoForge: the installer run headless on Java against the version
// store, in its own process group, with a time limit, cancellation and a log.
#include <fmt/format.h>

#include "install/install_loader.hpp"
#include "install/loader_names.hpp"
#include "install/version_files.hpp"
#include "platform/child_process.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace {

// Each output keeps its last bytes; the log holds both tails.
constexpr std::size_t kInstallerTailBytes = 32'000;

}  // namespace

Result<std::string> run_loader_installer(state::AppState& state, const LoaderRequest& request,
                                         const std::filesystem::path& java, const FetchedInstaller& installer,
                                         const runtime::CancelFlag& cancel) {
  platform::ChildCommand command;
  command.program = java;
  command.args = {"-Djava.awt.headless=true", "-jar", installer.jar.string(), "--installClient", request.root.string()};
  command.cwd = request.root;
  // Options from the user's shell would change how the installer's Java runs.
  command.unset_env = {"JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS",
                       "CLASSPATH",         "DYLD_LIBRARY_PATH", "DYLD_FALLBACK_LIBRARY_PATH"};
  platform::ChildLimits limits;
  limits.deadline = state.timeouts.loader_installer;
  limits.cancel = cancel;
  limits.poll = state.timeouts.cancel_poll;
  limits.tail_bytes = kInstallerTailBytes;
  auto outcome = platform::run_child_process(command, limits);
  if (!outcome) return fail(fmt::format("无法运行官方安装器：{}", outcome.error()));

  const auto log = state.data_dir / "logs" / ("loader-" + request.job_id + ".log");
  Q_TRY(state::write_file_atomically(log, outcome->out + outcome->err));
  if (runtime::is_cancelled(cancel) || outcome->end == platform::ChildOutcome::End::cancelled) {
    return fail("已取消加载器安装");
  }
  if (outcome->end == platform::ChildOutcome::End::timed_out) return fail("加载器安装超过 20 分钟，请检查网络后重试");
  if (outcome->end != platform::ChildOutcome::End::exited || outcome->exit_code != 0) {
    return fail(fmt::format("{} 安装未完成。详细记录：{}", loader_display_name(request.key), log.string()));
  }
  auto record = version_file_path(request.root, installer.version_id, "json");
  if (!record) return fail(std::move(record.error()));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(*record, ec))) {
    return fail("安装器没有生成启动配置，未创建实例");
  }
  return installer.version_id;
}

}  // namespace quendari::install
