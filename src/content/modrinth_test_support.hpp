#pragma once
// A loopback Modrinth (API and CDN under their real names) and a client that
// reaches it, for the catalogue tests.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "tests/fakes/fake_server.hpp"

namespace quendari::content::testing {

// https, but not on the download allow-list.
inline constexpr const char* kOutsideHost = "files.example.net";

inline fakes::FakeServer::Options modrinth_server_options() {
  fakes::FakeServer::Options options;
  options.hosts.push_back(kOutsideHost);
  return options;
}

class ModrinthTest : public ::testing::Test {
 protected:
  ModrinthTest() : server(modrinth_server_options()) {
    client = *net::ClientBuilder().overrides(server.overrides()).user_agent("Tolvaren/0.6.22").build();
  }

  void api(const std::string& path, fakes::Route route) { server.route("api.modrinth.com", "/v2" + path, std::move(route)); }
  void api_json(const std::string& path, std::string body) {
    fakes::Route route;
    route.body = std::move(body);
    route.content_type = "application/json";
    api(path, std::move(route));
  }

  // Request targets (path and query) sent to the API, in order.
  std::vector<std::string> api_targets() const {
    std::vector<std::string> targets;
    for (const auto& r : server.requests()) {
      if (r.host == "api.modrinth.com") targets.push_back(r.target);
    }
    return targets;
  }

  fakes::FakeServer server;
  net::Client client{nullptr};
};

}  // namespace quendari::content::testing
