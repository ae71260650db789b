#pragma once
// The companion mod's side of the bridge: a loopback HTTP server with
// scripted answers (FakeServer's routes: status, body, delay, stall, redirect)
// and a game folder whose "tolvaren-bridge.json" names its port. Every request
// is logged.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::fakes {

class FakeBridge {
 public:
  FakeBridge();
  // Serving for longer than the default two minutes (a whole browser flow).
  explicit FakeBridge(std::chrono::seconds lifetime);
  const std::filesystem::path& game_dir() const { return dir_.path(); }
  int port() const { return server_.http_port(); }
  // The bridge file's whole content; by default {"port":<port>}.
  void write_bridge_file(std::string_view content);
  // Answers every request for `path` (no query) with `route`; unknown paths get 404.
  void answer(std::string path, Route route) { server_.route("", std::move(path), std::move(route)); }
  std::vector<LoggedRequest> requests() const { return server_.requests(); }

 private:
  TempDir dir_;
  FakeServer server_;
};

}  // namespace quendari::fakes
