#pragma once
// The desktop window shell on GTK 3 and WebKitGTK: windows showing the
// embedded interface through a custom URI scheme, the command channel as a
// script message handler with reply, events pushed into the page, exit and
// close requests that the application's handlers may hold back.
//
// Without any window to create the shell never initialises GTK and needs no
// display: it still runs the main loop, posted work, the set-up step and the
// exit path.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/channel/http_channel.hpp"
#include "platform/run_events.hpp"
#include "platform/window_definition.hpp"

namespace quendari::platform {

class DesktopShell : public AppHandle {
 public:
  // The scheme and host the pages load from ("quendari://localhost/index.html").
  static constexpr const char* kScheme = "quendari";
  static constexpr const char* kOrigin = "quendari://localhost";

  struct Config {
    std::vector<WindowDefinition> windows;
    HttpChannel::AssetResolver assets;
    IconSource icon;
    // The shell's own operations the pages may call ("plugin:window|close" …);
    // every other "plugin:" name is refused.
    std::vector<std::string> page_operations;
    // The command line, kept to start the program again on a restart request.
    std::vector<std::string> argv;
  };

  using CommandReply = std::function<void(Result<nlohmann::ordered_json>)>;
  // Every command the page invokes that is not one of the shell's own window
  // and dialog operations. Runs on the main thread; `reply` may be called
  // later from any thread, exactly once.
  using CommandHandler =
      std::function<void(const std::string& command, nlohmann::json args, const std::string& window, CommandReply reply)>;
  using WindowEventHandler = std::function<void(AppHandle& app, Window& window, WindowEvent& event)>;
  using SetupStep = std::function<Status(AppHandle& app)>;
  using RunEventHandler = std::function<void(AppHandle& app, ExitRequest& request)>;

  explicit DesktopShell(Config config);
  ~DesktopShell() override;
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  void set_setup(SetupStep step);
  void set_command_handler(CommandHandler handler);
  void set_window_event_handler(WindowEventHandler handler);

  // Prepares the shell: initialises GTK when a window is to be created.
  // The error describes why the shell cannot start.
  Status build();
  // Creates the windows, runs the set-up step once and serves the event loop
  // for the rest of the process's life. A window that cannot be created or a
  // failed set-up step ends the process with code 101 (text on standard error).
  [[noreturn]] void run(RunEventHandler on_run_event);

  // AppHandle
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(std::string_view label) override;
  void request_exit(int code) override;
  Status post_to_main(std::function<void()> fn) override;

  // An exit request without a code (the shell's own, e.g. SIGTERM).
  void request_exit(std::optional<int> code);
  bool on_main_thread() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quendari::platform
