#pragma once
// Records that other subsystems keep in AppState's tables. Each grows with its
// subsystem; until then they hold what the shell itself reads.
#include <cstdint>
#include <string>

namespace quendari::state {

struct AssistantPlan {
  std::string id;
};

struct RunningGame {
  std::string instance_id;
  int pid = 0;
};

// An analysed game failure waiting for the interface to pick it up.
struct GameErrorRecord {
  std::string token;
  std::string instance_id;
  std::string message;
  std::uint64_t created_at = 0;
  bool acknowledged = false;
};

struct LoginRecord {
  std::string device_code;
};

struct UpdateCheckRecord {
  std::string version;
};

struct ChatTurn {
  std::string role;
  std::string content;
};

}  // namespace quendari::state
