#include "platform/channel/headless_channel.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/channel/channel_token.hpp"
#include "platform/file_drop.hpp"

namespace quendari::platform {
namespace {

namespace asio = boost::asio;

// Start-up failures end the process like the window's fatal start-up errors.
constexpr int startup_failure_code = 101;

int startup_failure(std::string_view text) {
  fmt::print(stderr, "Quendari could not start: {}\n", text);
  std::fflush(stderr);
  return startup_failure_code;
}

// The loop of the headless "main thread": calls and exit requests meet here.
struct MainLoop {
  asio::io_context io{1};
  bool ending = false;  // main loop only
  int exit_code = 0;    // main loop only
  HeadlessApp* app = nullptr;
  std::function<void(AppHandle&, ExitRequest&)> on_run_event;

  void handle_exit_request(std::optional<int> code) {
    if (ending) return;
    ExitRequest request(code);
    if (on_run_event) on_run_event(*app, request);
    if (request.prevented()) return;
    ending = true;
    exit_code = code.value_or(0);
    io.stop();
  }
};

}  // namespace

int run_headless_channel(HeadlessApp& app, const HeadlessChannelOptions& options, HttpChannel::Invoke invoke) {
  auto loop = std::make_shared<MainLoop>();
  loop->app = &app;
  loop->on_run_event = options.on_run_event;
  auto work = asio::make_work_guard(loop->io);
  app.on_exit_request = [loop](int code) {
    // The loop only runs while `loop` is alive, so the handler need not hold it.
    asio::post(loop->io, [raw = loop.get(), code] { raw->handle_exit_request(code); });
  };

  auto token = new_channel_token();
  if (!token) return startup_failure(token.error());

  HttpChannel::Options channel_options;
  channel_options.port = options.port;
  channel_options.token = *token;
  // The resolver needs the origin, known only once the port is bound; until
  // the channel line is printed nobody knows the port anyway.
  auto assets = std::make_shared<std::atomic<std::shared_ptr<const HttpChannel::AssetResolver>>>();
  channel_options.assets = [assets](std::string_view path) -> std::optional<Asset> {
    auto resolver = assets->load();
    if (!resolver || !*resolver) return std::nullopt;
    return (*resolver)(path);
  };
  auto handler = std::make_shared<HttpChannel::Invoke>(std::move(invoke));
  channel_options.invoke = [loop, handler](std::string command, nlohmann::json args, HttpChannel::Reply reply) {
    asio::post(loop->io, [handler, command = std::move(command), args = std::move(args),
                          reply = std::move(reply)]() mutable {
      HttpChannel::Reply keep = reply;  // answers if the handler throws before it does
      try {
        (*handler)(std::move(command), std::move(args), std::move(reply));
      } catch (const std::exception& e) {
        keep(fail(e.what()));
      } catch (...) {
        keep(fail("command failed"));
      }
    });
  };
#ifdef QUENDARI_TEST_HOOKS
  // Drops arrive on the loop that plays the main thread, as the window's do.
  channel_options.test_drop = [loop](std::string uri_list) {
    asio::post(loop->io, [raw = loop.get(), uri_list = std::move(uri_list)] { deliver_dropped_uri_list(*raw->app, uri_list); });
  };
#endif
  auto channel = HttpChannel::start(std::move(channel_options));
  if (!channel) return startup_failure(channel.error());

  if (auto written = write_channel_token(options.data_folder, *token); !written)
    return startup_failure(fmt::format("{}: {}", (options.data_folder / channel_token_file_name).string(), written.error()));
  if (options.make_assets)
    assets->store(std::make_shared<const HttpChannel::AssetResolver>(options.make_assets((*channel)->origin())));

  std::weak_ptr<HttpChannel> weak_channel = *channel;
  app.add_sink([weak_channel](const std::string& event, const nlohmann::ordered_json& payload) {
    if (auto c = weak_channel.lock()) c->publish(event, payload);
  });
  // A termination signal, or the terminal that started us going away, is the
  // shell's own exit request, like closing the window.
  asio::signal_set signals(loop->io, SIGINT, SIGTERM, SIGHUP);
  std::function<void(const boost::system::error_code&, int)> on_signal =
      [&](const boost::system::error_code& ec, int) {
        if (ec) return;
        loop->handle_exit_request(std::nullopt);
        if (!loop->ending) signals.async_wait(on_signal);
      };
  signals.async_wait(on_signal);

  fmt::print("channel: {}\n", (*channel)->address());
  std::fflush(stdout);

  for (;;) {
    try {
      loop->io.run();
      break;
    } catch (...) {
      // A call's failure was answered above; the loop itself keeps going.
    }
  }
  (*channel)->stop();
  return loop->exit_code;
}

}  // namespace quendari::platform
