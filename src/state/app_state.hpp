#pragma once
// The one state object of the running launcher.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/clock.hpp"
#include "core/guarded.hpp"
#include "core/timeouts.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/records.hpp"
#include "state/subsystem_records.hpp"

namespace quendari::net {
class Client;
}

namespace quendari::state {

// Test-hooks builds can point real host names at loopback fakes.
struct NetOverrides {
  std::vector<std::string> connect_to;  // curl CONNECT_TO entries host:port:addr:port
  std::string extra_ca_file;            // PEM trusted besides the system store
};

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
  Guarded<std::unordered_map<std::string, AssistantPlan>> plans;
  Guarded<std::unordered_map<std::string, std::vector<JobStep>>> jobs;
  Guarded<std::unordered_map<std::string, runtime::CancelFlag>> cancel_flags;
  Guarded<std::unordered_map<std::string, RunningGame>> processes;
  Guarded<std::unordered_map<std::string, GameErrorRecord>> game_errors;
  Guarded<std::unordered_set<std::string>> stop_requests;
  Guarded<std::optional<LoginRecord>> login;
  Guarded<std::optional<UpdateCheckRecord>> update_check;
  runtime::OperationLock operation_lock;
  Guarded<std::vector<ChatTurn>> chat_history;

  // Not persisted: how this process reaches the network, its clock and limits.
  NetOverrides net_overrides;
  // The shared client built from `http` and `net_overrides` by the network layer
  // (net/app_http_client.hpp) at start-up; never replaced afterwards.
  std::shared_ptr<const net::Client> http_client;
  std::shared_ptr<Clock> clock = system_clock();
  Timeouts timeouts;
};

}  // namespace quendari::state
