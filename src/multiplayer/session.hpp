#pragma once
// The session of one room as the interface sees it.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quendari::multiplayer {

struct MultiplayerSession {
  std::string id;
  std::string instance;
  std::string mode;  // "server", "world", or "join" for a guest entry
  std::string network;
  std::string code;
  std::string address;
  std::optional<std::string> directory;
  // "preparing", "running", "network-error", "stopping", "stopped" or "disconnected".
  std::string status;
  std::optional<std::string> error;
  std::uint64_t expires = 0;  // Unix seconds
  bool operator==(const MultiplayerSession&) const = default;
};

// The session's JSON form, keys in declaration order.
nlohmann::ordered_json session_to_json(const MultiplayerSession& session);

}  // namespace quendari::multiplayer
