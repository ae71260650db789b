// The loopback server of a browser-test service: every real host name plus
// the AI host, alive for the whole run; and the line the service prints to
// tell the test how to reach it.
#pragma once

#include <chrono>
#include <functional>
#include <iostream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/e2e_ai_service.hpp"
#include "tests/fakes/fake_server.hpp"

namespace quendari::e2e {

inline fakes::FakeServer::Options server_options() {
  fakes::FakeServer::Options options;
  options.hosts.push_back(kAiHost);
  options.lifetime = std::chrono::seconds(600);
  options.worker_threads = 16;
  return options;
}

// Prints `line` with the connect-to map, the CA file and the AI address
// added, then serves until the test closes standard input, handing every line
// the test writes meanwhile to `on_line`.
inline void announce_and_serve(fakes::FakeServer& server, nlohmann::json line,
                               const std::function<void(const std::string&)>& on_line = {}) {
  const auto overrides = server.overrides();
  std::string connect_to;
  for (const auto& entry : overrides.connect_to) connect_to += (connect_to.empty() ? "" : ",") + entry;
  line["connect_to"] = connect_to;
  line["ca"] = overrides.extra_ca_file;
  line["ai_url"] = fmt::format("https://{}/v1", kAiHost);
  std::cout << line.dump() << std::endl;
  std::string input;
  while (std::getline(std::cin, input))
    if (on_line) on_line(input);
  server.stop();
}

}  // namespace quendari::e2e
