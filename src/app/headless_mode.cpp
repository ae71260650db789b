/*
 * Runs the application with an HTTP command channel in place of a window, in builds with the test
 * hooks. The environment is read first, then the managed states are registered, set-up runs, and
 * the channel serves until the exit path yields a code. That code either starts the installed
 * program again or ends the process on the spot.
 */
#include "app/headless_mode.hpp"

#ifdef QUENDARI_TEST_HOOKS
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_assembly.hpp"
#include "app/embedded_files.hpp"
#include "app/interface_assets.hpp"
#include "app/run_events.hpp"
#include "app/setup_app.hpp"
#include "platform/headless_app.hpp"
#include "platform/install_root.hpp"
#include "platform/run_events.hpp"
#include "platform/channel/headless_channel.hpp"
#include "state/app_state.hpp"
#endif

namespace quendari::app {

#ifdef QUENDARI_TEST_HOOKS
namespace {

constexpr int kStartupFailure = 101;

int startup_failure(std::string_view text) {
  // The length is passed along because a string_view need not end in a null character.
  std::fprintf(stderr, "Quendari could not start: %.*s\n", static_cast<int>(text.size()), text.data());
  return kStartupFailure;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number in range: 80x stops before the end, 70000 exceeds 65535, and
  // an empty text is an error.
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

[[noreturn]] void end_process(int code) {
  // As with the window: the state was written by the exit path, and nothing
  // else may run now, neither static destructors nor the pool's threads.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

int run_headless_mode(const std::vector<std::string>& args, std::uint16_t port) {
  // Tasks keep the handle for the life of the process.
  auto* app = new platform::HeadlessApp();
  // Registered before set-up, which works on the same app; AppState is looked up only after set-up
  // succeeded.
  register_managed_states(*app);
  if (auto done = setup_app(*app, args); !done) return startup_failure(done.error());
  auto state = app->state<state::AppState>();
  if (!state) return startup_failure("state not loaded");

  platform::HeadlessChannelOptions options;
  options.data_folder = state->data_dir;
  options.port = port;
  // Built by a callback, because the origin depends on the port that the channel ends up with.
  options.make_assets = [](const std::string& origin) { return make_interface_resolver(origin, interface_files()); };
  options.on_run_event = handle_run_event;
  int code = platform::run_headless_channel(
      *app, options, [app](std::string command, nlohmann::json args, platform::HttpChannel::Reply reply) {
        invoke_command(*app, command, std::move(args), std::move(reply));
      });
  if (code == platform::kRestartExitCode) {
    // A successful exec replaces the process and its unwritten buffers, so they are flushed first.
    // Reaching the return below means that it failed.
    std::fflush(stdout);
    std::fflush(stderr);
    platform::exec_installed_program(args);
    return startup_failure("the installed program could not be started again");
  }
  end_process(code);
}

}  // namespace
#endif

std::optional<int> run_headless_mode_if_requested(const std::vector<std::string>& args) {
#ifdef QUENDARI_TEST_HOOKS
  const char* channel = std::getenv("QUENDARI_CHANNEL");
  if (!channel || std::string_view(channel) != "http") return std::nullopt;
  std::uint16_t port = 0;
  // An empty variable counts as absent and leaves the port at 0.
  if (const char* text = std::getenv("QUENDARI_CHANNEL_PORT"); text && *text) {
    auto parsed = parse_port(text);
    if (!parsed) return startup_failure(std::string("QUENDARI_CHANNEL_PORT is not a port number: ") + text);
    port = *parsed;
  }
  return run_headless_mode(args, port);
#else
  (void)args;
  return std::nullopt;
#endif
}

}  // namespace quendari::app
