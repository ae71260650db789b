#pragma once
// Runs the application without a window, reachable through the HTTP command
// channel: the form tests, benchmarks and browser-driven interface tests use.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/headless_app.hpp"
#include "platform/channel/http_channel.hpp"
#include "platform/run_events.hpp"

namespace quendari::platform {

struct HeadlessChannelOptions {
  std::filesystem::path data_folder;  // receives the channel-token file
  std::uint16_t port = 0;             // 0: a free one
  // Makes the resolver of the interface files once the channel's origin is
  // known (the page's policy names it); none: every file answers 404.
  std::function<HttpChannel::AssetResolver(const std::string& channel_origin)> make_assets;
  // Sees every exit request first and may hold it back, as with the window
  // shell; none lets every request through.
  std::function<void(AppHandle& app, ExitRequest& request)> on_run_event;
};

// Starts the channel, writes the token file, prints the channel line on
// standard output and serves until an exit request gets through; answers its
// code (0 for the shell's own request). SIGTERM and SIGINT are the shell's own
// exit requests, without a code. Calls reach `invoke` one after another on the
// calling thread, which plays the window's main thread; every event emitted on
// `app` goes to the event stream. Start-up failures answer 101 with the text
// on standard error.
int run_headless_channel(HeadlessApp& app, const HeadlessChannelOptions& options, HttpChannel::Invoke invoke);

}  // namespace quendari::platform
