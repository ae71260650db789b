#include "app/window_modes.hpp"

#include <pthread.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_assembly.hpp"
#include "app/app_configuration.hpp"
#include "app/headless_mode.hpp"
#include "app/interface_assets.hpp"
#include "app/run_events.hpp"
#include "app/setup_app.hpp"
#include "app/start_mode.hpp"
#include "platform/gtk/desktop_shell.hpp"

namespace quendari::app {

namespace {

constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

int fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 101;
}

// The configuration is built on its own thread with an 8 MiB stack; the main
// thread waits for it.
void* configuration_thread(void* out) {
  *static_cast<Result<AppConfiguration>*>(out) = build_app_configuration();
  return nullptr;
}

}  // namespace

int run_window_modes(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  bool offline = select_start_mode(argc, argv) == StartMode::LaunchOffline;
  // Test-hooks builds can serve the normal start over loopback HTTP instead of a window.
  if (auto code = offline ? std::nullopt : run_headless_mode_if_requested(args)) return *code;

  Result<AppConfiguration> config = fail("the configuration thread did not run");
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kConfigurationStack) != 0 ||
      pthread_create(&thread, &attr, configuration_thread, &config) != 0)
    return fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!config) return fatal("the generated application context failed during creation: " + config.error());

  for (auto& window : config->windows) {
    // File drops are hooked natively, not by the web view.
    window.drag_drop_enabled = false;
    if (offline) window.create = false;
  }

  // Once running, the shell lives for the rest of the process, which ends
  // through the exit path; a start that fails before that frees it.
  auto owned = std::make_unique<platform::DesktopShell>(platform::DesktopShell::Config{
      .windows = config->windows,
      .assets = make_interface_resolver(platform::DesktopShell::kOrigin, *config->files),
      .icon = config->icon,
      .page_operations = config->page_operations,
      .argv = args,
  });
  auto* shell = owned.get();
  register_managed_states(*shell);
  shell->set_setup([args](platform::AppHandle& app) { return setup_app(app, args); });
  shell->set_command_handler([shell](const std::string& command, nlohmann::json args, const std::string& window,
                                     platform::DesktopShell::CommandReply reply) {
    invoke_command(*shell, command, std::move(args), std::move(reply), window);
  });
  shell->set_window_event_handler(handle_window_event);
  if (auto built = shell->build(); !built) return fatal("Quendari could not start: " + built.error());
  owned.release()->run(handle_run_event);
}

}  // namespace quendari::app
