#pragma once
// The one state object of the running launcher.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "core/guarded.hpp"
#include "core/timeouts.hpp"
#include "net/net_overrides.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/records.hpp"
#include "state/running_game.hpp"

namespace quendari::net {
class Client;
}

namespace quendari::state {

using net::NetOverrides;

// Settings of the shared HTTP client (the client itself lives in the network layer).
struct HttpClientSettings {
  std::string user_agent;
  std::chrono::seconds connect_timeout{10};
  std::chrono::seconds request_timeout{120};
  int max_redirects = 4;
};

struct JobStep {
  std::string label;
  std::string status;  // "pending", "running", "completed", "failed"
  bool operator==(const JobStep&) const = default;
};

struct AppState {
  std::filesystem::path data_dir;
  HttpClientSettings http;
  Guarded<Database> config;
  Guarded<std::unordered_map<std::string, std::vector<JobStep>>> jobs;
  Guarded<std::unordered_map<std::string, runtime::CancelFlag>> cancel_flags;
  Guarded<std::unordered_map<std::string, RunningGame>> processes;
  runtime::OperationLock operation_lock;

  // Not persisted: how this process reaches the network, its clock and limits.
  NetOverrides net_overrides;
  // The shared client built from `http` and `net_overrides` by the network layer
  // (state/app_http_client.hpp) at start-up; never replaced afterwards.
  std::shared_ptr<const net::Client> http_client;
  std::shared_ptr<Clock> clock = system_clock();
  Timeouts timeouts;
};

}  // namespace quendari::state
